#!/bin/sh
# Orvik permission guard: Claude Code runs it before a tool call; the user allows or denies it in Orvik.
exec /usr/bin/python3 -c '
import hashlib, json, os, pwd, stat, sys, time

READ_ONLY = ("Read", "Grep", "Glob", "LS", "NotebookRead", "WebFetch", "WebSearch", "TodoWrite")
REASON_READ_ONLY = "\u53ea\u8bfb\uff0c\u81ea\u52a8\u653e\u884c"
REASON_ALLOWED = "\u4f60\u6279\u51c6\u4e86"
REASON_DENIED = "\u4f60\u62d2\u7edd\u4e86"
CHECKS = 180
PAUSE = 0.5
# What the user approves is what runs: the text goes to the card whole up to this many characters; a longer
# one is cut there and its line says so, with the length and digest of the whole.
SUMMARY_MAX = 65536
DECISION_MAX = 4096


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
    whole = None
    if isinstance(tool_input, dict):
        for key in ("command", "file_path"):
            value = tool_input.get(key)
            if value is not None and text(value) != "":
                whole = text(value)
                break
    if whole is None:
        whole = dump(tool_input)
    if len(whole) <= SUMMARY_MAX:
        return {"summary": whole}
    digest = hashlib.sha256(whole.encode("utf-8", "surrogatepass")).hexdigest()
    return {"summary": whole[:SUMMARY_MAX], "cut": True, "chars": len(whole), "sha256": digest}


def line_of(obj):
    try:
        return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    except UnicodeEncodeError:
        return json.dumps(obj, separators=(",", ":")).encode("ascii")


def own_folder(path):
    # Only a real folder of this user that nobody else can write to: a link to, or a folder made by, another
    # user would let them read the request and answer it.
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(path)
    return stat.S_ISDIR(st.st_mode) and st.st_uid == os.geteuid() and not st.st_mode & 0o022


def own_file(fd):
    st = os.fstat(fd)
    return stat.S_ISREG(st.st_mode) and st.st_uid == os.geteuid()


def append(path, data):
    fd = os.open(path, os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK, 0o600)
    try:
        if not own_file(fd):
            return False
        size = os.fstat(fd).st_size
        # A line torn by an earlier failed write must not swallow this one: start on a fresh line.
        if size > 0 and os.pread(fd, 1, size - 1) != b"\n":
            data = b"\n" + data
        written = 0
        try:
            while written < len(data):
                written += os.write(fd, data[written:])
        except OSError:
            end = os.lseek(fd, 0, os.SEEK_CUR)
            if written and os.fstat(fd).st_size == end:
                os.ftruncate(fd, end - written)
            raise
        return True
    finally:
        os.close(fd)


def read_decision(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return "ask"
    try:
        if not own_file(fd):
            return "ask"
        data = os.read(fd, DECISION_MAX + 1)
        if len(data) > DECISION_MAX:
            return "ask"
        found = json.loads(data)
    except Exception:
        return "ask"
    finally:
        os.close(fd)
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
    line = {"kind": "perm", "id": rid, "tool": tool}
    line.update(summarize(request.get("tool_input") or {}))
    home = os.environ.get("HOME") or pwd.getpwuid(os.getuid()).pw_dir
    folder = os.path.join(home, ".orvik")
    decisions = os.path.join(folder, "decisions")
    # Anywhere else the request and its answer would not be for this user alone: end as if no answer came.
    if not own_folder(folder) or not own_folder(decisions):
        return
    if not append(os.path.join(folder, "inbox.jsonl"), line_of(line) + b"\n"):
        return
    path = os.path.join(decisions, rid + ".json")
    for _ in range(CHECKS):
        if os.path.lexists(path):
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
