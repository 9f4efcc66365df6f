#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A user with an empty home and no configuration folder yet, and a program folder (with its
// Language folder) made current as start-up does. Leave, or the destructor, puts everything back.
class IsolatedUserEnv {
public:
    IsolatedUserEnv() = default;
    ~IsolatedUserEnv() { Leave(); }
    IsolatedUserEnv(const IsolatedUserEnv&) = delete;
    IsolatedUserEnv& operator=(const IsolatedUserEnv&) = delete;

    bool Enter() {
        if (!m_root.isValid()) {
            return false;
        }
        m_savedHome = qgetenv("HOME");
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        m_savedCwd = QDir::currentPath();
        m_bEntered = true;
        const QDir root(m_root.path());
        // The configuration folder is left for the program to create, as on a first run.
        if (!root.mkpath("home") || !root.mkpath("program/Language")) {
            return false;
        }
        qputenv("HOME", Home().toUtf8());
        qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
        return QDir::setCurrent(ProgramDir());
    }

    void Leave() {
        if (!m_bEntered) {
            return;
        }
        m_bEntered = false;
        QDir::setCurrent(m_savedCwd);
        Restore("HOME", m_savedHome);
        Restore("XDG_CONFIG_HOME", m_savedConfig);
    }

    QString Root() const { return m_root.path(); }
    QString Home() const { return Root() + "/home"; }
    QString ConfigHome() const { return Home() + "/config"; }
    QString ProgramDir() const { return Root() + "/program"; }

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
    bool m_bEntered = false;
};
