#pragma once

#include "LanguageManager.h"
#include "SettingsFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A user with an empty home and configuration folder, and a program folder that is the
// current directory, as start-up makes it. Everything is put back afterwards.
class SettingsTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_savedHome = qgetenv("HOME");
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        m_savedCwd = QDir::currentPath();
        ASSERT_TRUE(QDir(m_root.path()).mkpath("home"));
        ASSERT_TRUE(QDir(m_root.path()).mkpath("program/Language"));
        qputenv("HOME", Home().toUtf8());
        qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
        ASSERT_TRUE(QDir::setCurrent(ProgramDir()));
        ResetLanguageState();
    }

    void TearDown() override {
        QDir::setCurrent(m_savedCwd);
        Restore("HOME", m_savedHome);
        Restore("XDG_CONFIG_HOME", m_savedConfig);
        PrepareAppDataDir(QString()); // leaves the settings paths empty
        ResetLanguageState();
    }

    QString Home() const { return m_root.path() + "/home"; }
    QString ConfigHome() const { return Home() + "/config"; }
    QString ProgramDir() const { return m_root.path() + "/program"; }
    QString Root() const { return m_root.path(); }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A language file in the program's Language folder.
    static void WriteLanguage(const QString& fileName, const QByteArray& text) {
        WriteFile(QStringLiteral("Language/") + fileName, text);
    }

private:
    static void Restore(const char* name, const QByteArray& value) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }

    QTemporaryDir m_root;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
    QString m_savedCwd;
};
