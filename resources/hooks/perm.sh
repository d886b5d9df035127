#!/bin/sh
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
