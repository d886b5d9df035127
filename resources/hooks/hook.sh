#!/bin/sh
# Orvik event hook: tags the agent's event with its source and appends it as one line to ~/.orvik/inbox.jsonl.
exec /usr/bin/python3 -c '
import json, os, pwd, stat, sys


def line_of(obj):
    try:
        return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    except UnicodeEncodeError:
        # A lone surrogate cannot be UTF-8; escaped it stays valid JSON.
        return json.dumps(obj, separators=(",", ":")).encode("ascii")


def own_folder(path):
    # Only a real folder of this user that nobody else can write to: a link to, or a folder made by, another
    # user would hand them the commands the agents run.
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(path)
    return stat.S_ISDIR(st.st_mode) and st.st_uid == os.geteuid() and not st.st_mode & 0o022


def append(path, data):
    fd = os.open(path, os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK, 0o600)
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode) or st.st_uid != os.geteuid():
            return
        # A line torn by an earlier failed write must not swallow this one: start on a fresh line.
        if st.st_size > 0 and os.pread(fd, 1, st.st_size - 1) != b"\n":
            data = b"\n" + data
        # One write on an append-mode descriptor: lines of concurrent runs never interleave.
        written = 0
        try:
            while written < len(data):
                written += os.write(fd, data[written:])
        except OSError:
            # Full disk or size limit: take the torn piece back unless another line already follows it.
            end = os.lseek(fd, 0, os.SEEK_CUR)
            if written and os.fstat(fd).st_size == end:
                os.ftruncate(fd, end - written)
            raise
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
    if not own_folder(folder):
        return
    append(os.path.join(folder, "inbox.jsonl"), line_of(event) + b"\n")


try:
    main()
except Exception:
    pass
' "$@"
