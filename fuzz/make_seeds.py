#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into FOLDER/<target>/.

Usage: make_seeds.py FOLDER URLTESTDATA_JSON

Made at build time instead of committed: the signatures come from a fresh minisign key made by
the real tool, the archives from Python's zip writer and the zip tool.
"""

import base64
import json
import os
import stat
import subprocess
import sys
import tempfile
import zipfile

INVOKE_KEY = "0123456789abcdefghij"  # the test shell's, which the bridge targets run with


def write(folder, target, name, data):
    path = os.path.join(folder, target)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def write_each(folder, target, seeds, prefix="seed"):
    for i, data in enumerate(seeds):
        write(folder, target, "%s%d" % (prefix, i), data)


def manifest_seeds(folder):
    entry = {"url": "https://dl.example/palmora-1.0.2-setup.exe", "signature": "c2ln"}
    seeds = {
        "platforms": {
            "version": "1.0.2",
            "notes": "Fixes",
            "pub_date": "2024-02-29T23:00:00+01:00",
            "platforms": {"windows-x86_64-nsis": entry, "windows-x86_64": entry, "linux-x86_64": ["https://a.example/", "s"]},
        },
        "top_level": {"name": "vv1.0.2-rc.1+build.5", "url": "https://dl.example/app.exe", "signature": "c2ln"},
        "array": ["1.0.2", None, "1985-04-12T23:20:50.52Z", {"windows-x86_64": entry}, None, None],
        "bad_date": {"version": "1.0.2", "pub_date": "2026-13-01T00:00:00Z", "platforms": {}},
        "bad_version": {"version": "1.0", "url": "https://a.example/", "signature": "s"},
    }
    for name, value in seeds.items():
        write(folder, "update_manifest_fuzz", name + ".json", json.dumps(value))


def version_date_seeds(folder):
    seeds = [
        "1.0.2\n2024-02-29T23:00:00+01:00",
        "1.0.2-rc.1+build.5\n1985-04-12T23:20:50.52Z",
        "0.0.0-alpha.0a.1.x-y\n1990-12-31T23:59:60Z",
        "18446744073709551615.0.1+01.001\n1996-12-19T16:39:57-08:00",
        "1.0.01\n2026-13-01T00:00:00z",
    ]
    write_each(folder, "version_date_fuzz", seeds)


def signature_seeds(folder):
    with tempfile.TemporaryDirectory() as work:
        public, secret = os.path.join(work, "key.pub"), os.path.join(work, "key.sec")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(public, "rb") as key_file:
            key = base64.b64encode(key_file.read())
        payloads = {"exe": b"MZ\x90\x00release bytes\n\x00\xff", "empty": b""}
        comments = {"version": "timestamp:1\tfile:palmora-1.0.2-setup.exe\tversion:1.0.2", "plain": "timestamp:1"}
        for payload_name, payload in payloads.items():
            data = os.path.join(work, payload_name)
            with open(data, "wb") as out:
                out.write(payload)
            for comment_name, comment in comments.items():
                for legacy in (False, True):
                    signature = data + ".minisig"
                    arguments = ["minisign", "-S", "-s", secret, "-m", data, "-x", signature, "-t", comment]
                    if legacy:
                        arguments.append("-l")
                    subprocess.run(arguments, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                    with open(signature, "rb") as signature_file:
                        text = base64.b64encode(signature_file.read())
                    name = "%s_%s_%s" % (payload_name, comment_name, "legacy" if legacy else "prehashed")
                    write(folder, "release_signature_fuzz", name, key + b"\n" + text + b"\n1.0.2\n" + payload)


def zip_seeds(folder):
    def add_link(archive, name, target):
        info = zipfile.ZipInfo(name)
        info.create_system = 3
        info.external_attr = (stat.S_IFLNK | 0o777) << 16
        archive.writestr(info, target)

    with tempfile.TemporaryDirectory() as work:
        layouts = {
            "installer": [("palmora-setup.exe", b"MZ installer"), ("readme.txt", b"text")],
            "folders": [("bin/", b""), ("bin/tool.exe", b"MZ"), ("a\\b\\c.msi", b"\xd0\xcf\x11\xe0")],
            "escape": [("../outside.exe", b"MZ")],
            "reserved": [("CON.txt", b"x"), ("nul", b"y")],
            "dots": [("./a/./b.exe", b"MZ"), ("a/../b.exe", b"MZ")],
        }
        for name, entries in layouts.items():
            path = os.path.join(work, name + ".zip")
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
                for entry, data in entries:
                    archive.writestr(entry, data)
            with open(path, "rb") as made:
                write(folder, "zip_extraction_fuzz", name + ".zip", made.read())

        links = os.path.join(work, "links.zip")
        with zipfile.ZipFile(links, "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("d/file.exe", b"MZ")
            add_link(archive, "d/up", "..")
            add_link(archive, "d/sibling", "file.exe")
            add_link(archive, "out", "../../etc")
            archive.writestr("d/up/through.exe", b"MZ")
        with open(links, "rb") as made:
            write(folder, "zip_extraction_fuzz", "links.zip", made.read())

        # The zip tool's own output, links kept as links.
        tree = os.path.join(work, "tree")
        os.makedirs(os.path.join(tree, "setup"))
        with open(os.path.join(tree, "setup", "palmora.exe"), "wb") as out:
            out.write(b"MZ" + bytes(range(256)))
        os.symlink("setup/palmora.exe", os.path.join(tree, "latest.exe"))
        tool = os.path.join(work, "tool.zip")
        subprocess.run(["zip", "-q", "-r", "-y", tool, "."], cwd=tree, check=True)
        with open(tool, "rb") as made:
            write(folder, "zip_extraction_fuzz", "tool.zip", made.read())


def bridge_seeds(folder):
    def request(method, command, headers, body=""):
        lines = [method, "http://ipc.localhost/" + command] + ["%s: %s" % pair for pair in headers]
        return "\n".join(lines) + "\n\n" + body

    good = [("Content-Type", "application/json"), ("Shell-Invoke-Key", INVOKE_KEY),
            ("Origin", "http://shell.localhost"), ("Shell-Callback", "11"), ("Shell-Error", "12")]
    remote = [pair if pair[0] != "Origin" else ("Origin", "https://app.palmora.example") for pair in good]
    raw = [pair for pair in good if pair[0] != "Content-Type"]
    seeds = {
        "version": request("POST", "plugin%3Aapp%7Cversion", good),
        "join": request("POST", "plugin%3Apath%7Cjoin", good, json.dumps({"paths": ["C:\\a", "..\\b", "c.txt"]})),
        "normalize": request("POST", "plugin%3Apath%7Cnormalize", good, json.dumps({"path": "\\\\?\\UNC\\s\\x\\..\\y"})),
        "listen": request("POST", "plugin%3Aevent%7Clisten", good,
                          json.dumps({"event": "shell://x", "target": {"kind": "Any"}, "handler": 3})),
        "emit": request("POST", "plugin%3Aevent%7Cemit", good, json.dumps({"event": "x", "payload": [1, {"a": None}]})),
        "refused": request("POST", "plugin%3Awindow%7Ctitle", remote),
        "fetch": request("POST", "plugin%3A__SHELL_CHANNEL__%7Cfetch", remote + [("Shell-Channel-Id", "7")]),
        "raw": request("POST", "plugin%3Aapp%7Cname", raw, "\x00\x01bytes"),
        "preflight": request("OPTIONS", "x", []),
        "wrong_key": request("POST", "echo", [pair if pair[0] != "Shell-Invoke-Key" else (pair[0], "wrong") for pair in good]),
    }
    for name, text in seeds.items():
        write(folder, "bridge_request_fuzz", name, text)

    def message(cmd, payload, options=None):
        return {"cmd": cmd, "callback": 11, "error": 12, "payload": payload, "options": options,
                "__SHELL_INVOKE_KEY__": INVOKE_KEY}

    messages = {
        "version": ("http://shell.localhost/", message("plugin:app|version", {})),
        "basename": ("http://shell.localhost/", message("plugin:path|basename", {"path": "C:\\x\\y.txt", "ext": ".txt"})),
        "headers": ("https://app.palmora.example/", message("plugin:__SHELL_CHANNEL__|fetch", None,
                                                             {"headers": {"Shell-Channel-Id": "7"},
                                                              "customProtocolIpcBlocked": True})),
        "array": ("http://shell.localhost/index.html", ["plugin:event|emit", 1, 2, {"event": "e"}, None, INVOKE_KEY]),
        "repeated": ("http://shell.localhost/", None),
    }
    for name, (sender, value) in messages.items():
        text = json.dumps(value) if value is not None else (
            '{"cmd": "plugin:app|name", "cmd": "plugin:app|version", "callback": 1, "error": 2, '
            '"payload": {}, "__SHELL_INVOKE_KEY__": "%s"}' % INVOKE_KEY)
        write(folder, "bridge_message_fuzz", name, sender + "\n" + text)


def devtools_seeds(folder):
    messages = [
        {"id": 1, "result": {"targetId": "T"}},
        {"id": 2, "error": {"code": -32000, "message": "No such target"}},
        {"method": "Target.attachedToTarget", "params": {"sessionId": "S", "targetInfo": {"targetId": "T", "type": "page", "url": "about:blank"}, "waitingForDebugger": True}},
        {"method": "Runtime.executionContextCreated", "sessionId": "S",
         "params": {"context": {"id": 1, "origin": "http://shell.localhost", "auxData": {"isDefault": True, "frameId": "F"}}}},
        {"method": "Fetch.requestPaused", "sessionId": "S",
         "params": {"requestId": "interception-1", "frameId": "F", "resourceType": "Fetch",
                    "request": {"url": "http://ipc.localhost/plugin%3Aapp%7Cversion", "method": "POST",
                                "headers": {"Content-Type": "application/json", "Origin": "http://shell.localhost"},
                                "postDataEntries": [{"bytes": "e30="}]}}},
        {"method": "Runtime.bindingCalled", "sessionId": "S",
         "params": {"name": "__palmoraWebMessage", "payload": "{\"cmd\":\"x\"}", "executionContextId": 1}},
    ]
    stream = "\0".join(json.dumps(m) for m in messages)
    write(folder, "devtools_message_fuzz", "session", stream)
    write_each(folder, "devtools_message_fuzz", [json.dumps(m) for m in messages], prefix="message")
    write(folder, "devtools_message_fuzz", "deep", '{"id": 3, "result": {"x": ' + "[" * 600 + "]" * 600 + "}}")


def local_path_seeds(folder):
    write_each(folder, "local_request_path_fuzz", [
        "http://shell.localhost/",
        "http://shell.localhost/index.html?x=1#top",
        "https://shell.localhost/a%2Fb/../c.js",
        "http://shell.localhost/%E2%82%AC/%FF/",
        "shell://localhost//double//slash\\back",
        "http://shell.localhost/C:/windows/..\\..\\x",
    ])


def command_line_seeds(folder):
    seeds = [
        '"C:\\Program Files\\Palmora\\palmora.exe" --flag "a b" c\\"d e\\\\\\"f ""',
        "palmora.exe\ta\\\\\\\\\"b\"\" c",
        "C:\\Program Files\\p.exe\0--flag\0a b\0\0quote\"inside\0trailing\\",
        "p\0\\\\server\\share\\\0\"",
    ]
    write_each(folder, "command_line_fuzz", seeds)


def url_seeds(folder, url_test_data):
    with open(url_test_data, encoding="utf-8") as data:
        cases = [case for case in json.load(data) if isinstance(case, dict)]
    # Every ninth case of the web-platform tests: each kind of input, at a size that starts fast.
    for i, case in enumerate(cases[::9]):
        base = case.get("base") or ""
        write(folder, "url_fuzz", "case%03d" % i, base + "\n" + case["input"])
    write(folder, "url_fuzz", "hosted", "\nhttps://app.palmora.example/")
    write(folder, "url_fuzz", "endpoint", "\nhttps://updates.palmora.example/desktop/%7B%7Btarget%7D%7D/latest.json?b={{bundle_type}}")


def main():
    folder, url_test_data = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    manifest_seeds(folder)
    version_date_seeds(folder)
    signature_seeds(folder)
    zip_seeds(folder)
    bridge_seeds(folder)
    devtools_seeds(folder)
    local_path_seeds(folder)
    command_line_seeds(folder)
    url_seeds(folder, url_test_data)


if __name__ == "__main__":
    main()
