#pragma once

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <optional>
#include <utility>

namespace orvik::test {

// Restores the named environment variables (set, empty or unset) when it goes out of scope.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            saved_.append(
                {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        }
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// A temporary folder of fake command-line tools (small /bin/sh scripts). Each script may record its runs in
// "<script>.calls" and whatever else it likes next to itself.
class FakeToolDir {
public:
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    QString tool(const QString& name, const QByteArray& body, bool executable = true) const {
        const QString p = file(name);
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write("#!/bin/sh\n" + body) < 0) {
            ADD_FAILURE() << "cannot write " << p.toStdString();
        }
        f.close();
        f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    : QFile::ReadOwner | QFile::WriteOwner);
        return p;
    }

    // A tool that notes each run and prints `stdoutText`.
    QString printing(const QString& name, const QByteArray& stdoutText) const {
        const QString data = file(name + ".out");
        QFile f(data);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(stdoutText) < 0) {
            ADD_FAILURE() << "cannot write " << data.toStdString();
        }
        return tool(name, "echo run >> \"$0.calls\"\n/bin/cat \"$0.out\"\n");
    }

    int calls(const QString& name) const {
        QFile f(file(name + ".calls"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

    QByteArray read(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
};

}  // namespace orvik::test
