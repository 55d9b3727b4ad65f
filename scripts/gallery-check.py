#!/usr/bin/python3
"""Opens an explorer gallery (DIR/index.html) in headless Chromium, checks that every
thumbnail decoded, and optionally saves a screenshot of the page.

  gallery-check.py INDEX.html [--column NAME]... [--screenshot FILE.png] [--size WIDTHxHEIGHT]

Exit status 0 when the page reports all its thumbnails shown (and there is at least one),
has a header for every --column named, and every row of the table has one cell a header.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def chromium(args, profile):
    exe = shutil.which("chromium") or "/usr/bin/chromium"
    cmd = [exe, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
           "--virtual-time-budget=10000"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")  # Chromium refuses to start its sandbox as root
    return subprocess.run(cmd + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("page")
    p.add_argument("--column", action="append", default=[], help="a column the table must show")
    p.add_argument("--screenshot")
    p.add_argument("--size", default="1280x900")
    a = p.parse_args(argv)
    url = "file://" + os.path.abspath(a.page)
    with tempfile.TemporaryDirectory(prefix="kineta-chromium-") as profile:
        dom = chromium(["--dump-dom", url], profile)
        if dom.returncode != 0:
            print("chromium failed: " + dom.stderr[-2000:], file=sys.stderr)
            return 1
        m = re.search(r'<body[^>]*data-thumbnails="(\d+)/(\d+)"', dom.stdout)
        if not m:
            print("the page did not report its thumbnails (script not run?)", file=sys.stderr)
            return 1
        shown, total = int(m.group(1)), int(m.group(2))
        print("%d of %d thumbnails shown" % (shown, total))
        if total == 0 or shown != total:
            return 1
        table = re.search(r'<table id="finds">(.*?)</table>', dom.stdout, re.S)
        if not table:
            print("the page has no table of finds", file=sys.stderr)
            return 1
        heads = [re.sub(r"<[^>]*>", "", h) for h in re.findall(r"<th\b[^>]*>(.*?)</th>", table.group(1), re.S)]
        missing = [c for c in a.column if c not in heads]
        if missing:
            print("columns missing: " + ", ".join(missing), file=sys.stderr)
            return 1
        body = table.group(1).split("<tbody>", 1)[-1]
        for row in re.findall(r"<tr\b[^>]*>(.*?)</tr>", body, re.S):
            cells = len(re.findall(r"<td\b", row))
            if cells != len(heads):
                print("a row has %d cells for %d columns" % (cells, len(heads)), file=sys.stderr)
                return 1
        if a.screenshot:
            w, h = a.size.split("x")
            shot = chromium(["--hide-scrollbars", "--window-size=%s,%s" % (w, h),
                             "--screenshot=" + os.path.abspath(a.screenshot), url], profile)
            if shot.returncode != 0 or not os.path.exists(a.screenshot):
                print("no screenshot: " + shot.stderr[-2000:], file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
