#pragma once

#include "settings/LanguageManager.h"
#include "settings/SettingsFile.h"
#include "tests/common/IsolatedUserEnv.h"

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
        ASSERT_TRUE(m_env.Enter());
        ResetLanguageState();
    }

    void TearDown() override {
        m_env.Leave();
        PrepareAppDataDir(QString()); // leaves the settings paths empty
        ResetLanguageState();
    }

    QString Home() const { return m_env.Home(); }
    QString ConfigHome() const { return m_env.ConfigHome(); }
    QString ProgramDir() const { return m_env.ProgramDir(); }
    QString Root() const { return m_env.Root(); }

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
    IsolatedUserEnv m_env;
};
