#include "monitor/HookScript.h"

#include <QFile>
#include <QFileDevice>

#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik::HookScript {

namespace {

// Both scripts hand their work to the system's Python at once: it ships with the system, so the user installs
// nothing. The program travels inside single quotes and therefore holds none itself. The inbox carries the
// commands agents run, which can hold secrets, hence umask 077 before anything is created.
constexpr char kHookBody[] = R"HOOK(#!/bin/sh
# Orvik event hook: tags the agent's event with its source and appends it as one line to ~/.orvik/inbox.jsonl.
exec /usr/bin/python3 -c '
import json, os, pwd, sys


def line_of(obj):
    try:
        return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    except UnicodeEncodeError:
        # A lone surrogate cannot be UTF-8; escaped it stays valid JSON.
        return json.dumps(obj, separators=(",", ":")).encode("ascii")


def append(path, data):
    # One write on an append-mode descriptor: lines of concurrent runs never interleave.
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        while data:
            data = data[os.write(fd, data):]
    finally:
        os.close(fd)


def main():
    os.umask(0o077)
    try:
        event = json.loads(sys.stdin.buffer.read())
    except Exception:
        return
    if not isinstance(event, dict):
        return
    event["_src"] = sys.argv[1] if len(sys.argv) > 1 else "unknown"
    home = os.environ.get("HOME") or pwd.getpwuid(os.getuid()).pw_dir
    folder = os.path.join(home, ".orvik")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    append(os.path.join(folder, "inbox.jsonl"), line_of(event) + b"\n")


try:
    main()
except Exception:
    pass
' "$@"
)HOOK";

constexpr char kPermBody[] = R"PERM(#!/bin/sh
# Orvik permission guard: Claude Code runs it before a tool call; the user allows or denies it in Orvik.
exec /usr/bin/python3 -c '
import hashlib, json, os, pwd, sys, time

READ_ONLY = ("Read", "Grep", "Glob", "LS", "NotebookRead", "WebFetch", "WebSearch", "TodoWrite")
REASON_READ_ONLY = "\u53ea\u8bfb\uff0c\u81ea\u52a8\u653e\u884c"
REASON_ALLOWED = "\u4f60\u6279\u51c6\u4e86"
REASON_DENIED = "\u4f60\u62d2\u7edd\u4e86"
CHECKS = 180
PAUSE = 0.5


def answer(decision, reason):
    out = {"hookSpecificOutput": {"hookEventName": "PreToolUse", "permissionDecision": decision,
                                  "permissionDecisionReason": reason}}
    sys.stdout.write(json.dumps(out, ensure_ascii=True, separators=(",", ":")) + "\n")
    sys.stdout.flush()


def dump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def text(value):
    return value if isinstance(value, str) else dump(value)


def summarize(tool_input):
    if isinstance(tool_input, dict):
        for key in ("command", "file_path"):
            value = tool_input.get(key)
            if value is not None and text(value) != "":
                return text(value)[:200]
    return dump(tool_input)[:140]


def line_of(obj):
    try:
        return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    except UnicodeEncodeError:
        return json.dumps(obj, separators=(",", ":")).encode("ascii")


def append(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        while data:
            data = data[os.write(fd, data):]
    finally:
        os.close(fd)


def read_decision(path):
    try:
        with open(path, "rb") as f:
            found = json.load(f)
    except Exception:
        return "ask"
    return found.get("decision", "ask") if isinstance(found, dict) else "ask"


def main():
    os.umask(0o077)
    try:
        request = json.loads(sys.stdin.buffer.read())
    except Exception:
        return
    if not isinstance(request, dict):
        return
    tool = request.get("tool_name")
    tool = "" if tool is None else text(tool)
    if tool in READ_ONLY:
        answer("allow", REASON_READ_ONLY)
        return
    rid = hashlib.md5((str(time.time()) + tool).encode("utf-8", "surrogatepass")).hexdigest()[:12]
    line = {"kind": "perm", "id": rid, "tool": tool, "summary": summarize(request.get("tool_input") or {})}
    home = os.environ.get("HOME") or pwd.getpwuid(os.getuid()).pw_dir
    folder = os.path.join(home, ".orvik")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    append(os.path.join(folder, "inbox.jsonl"), line_of(line) + b"\n")
    decisions = os.path.join(folder, "decisions")
    os.makedirs(decisions, mode=0o700, exist_ok=True)
    path = os.path.join(decisions, rid + ".json")
    for _ in range(CHECKS):
        if os.path.exists(path):
            decision = read_decision(path)
            try:
                os.remove(path)
            except OSError:
                pass
            if decision == "allow":
                answer("allow", REASON_ALLOWED)
            elif decision == "deny":
                answer("deny", REASON_DENIED)
            return
        time.sleep(PAUSE)


try:
    main()
except Exception:
    pass
' "$@"
)PERM";

// The scripts live in a private folder; only the user's own agents need to run them.
constexpr QFileDevice::Permissions kScriptMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

Result<void> writeScript(const QString& path, const QByteArray& text) {
    if (!writeFileAtomic(path, text, kScriptMode)) {
        return Error{ErrorSource::File, 0, QStringLiteral("cannot write %1").arg(path)};
    }
    return {};
}

bool isBareShellWord(const QString& path) {
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'/' || u == u'.' || u == u'_' || u == u'-';
        if (!plain) {
            return false;
        }
    }
    return !path.isEmpty();
}

}  // namespace

QByteArray body() {
    return QByteArray(kHookBody);
}

QByteArray permBody() {
    return QByteArray(kPermBody);
}

QString hookPath() {
    return OrvikHome::path(QString::fromLatin1(kHookName));
}

QString permPath() {
    return OrvikHome::path(QString::fromLatin1(kPermName));
}

Result<QString> install() {
    OrvikHome::ensure();
    if (auto written = writeScript(hookPath(), body()); !written) {
        return written.error();
    }
    if (auto written = writeScript(permPath(), permBody()); !written) {
        return written.error();
    }
    return hookPath();
}

bool alreadyInstalled() {
    return QFile::exists(hookPath());
}

QString shellQuoted(const QString& path) {
    if (isBareShellWord(path)) {
        return path;
    }
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString command(const QString& script, const QString& tag) {
    return shellQuoted(OrvikHome::path(script)) + QLatin1Char(' ') + tag;
}

}  // namespace orvik::HookScript
