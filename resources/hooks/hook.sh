#!/bin/sh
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
