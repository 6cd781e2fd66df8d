#!/usr/bin/env python3
"""Times one page opened in a fresh headless Chromium, in real time.

    page_open.py PAGE [LIMIT_SECONDS]

Starts Chromium (a new profile, the DevTools protocol on a pipe) on a blank
page, asks it to run a small watcher in every document it opens, and opens
PAGE. The watcher notes, in the page's own clock (milliseconds from the
start of its navigation):
  ok     for a page with a status line (id "vexo-status"): the first frame
         in which it reads "ok"; for a page without one (a peer's SVG in an
         HTML page): the load event, when the picture is in the document;
  frame  the end of the second animation frame after "ok": the first frame
         painted with everything the page drew until "ok".
Prints one line of JSON: {"ok_ms", "frame_ms", "since_start_ms" (from the
browser's start to the moment the driver saw the frame), "bytes" (the page
file's size), "status"}. Exits non-zero when the page does not reach "ok"
within LIMIT_SECONDS (default 120) or reports an error.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

WATCHER = r"""
(function () {
  var times = window.__pageTimes = {ok: -1, frame: -1, status: ''};
  var afterOk = function () {
    requestAnimationFrame(function () {
      requestAnimationFrame(function () { times.frame = performance.now(); });
    });
  };
  var loaded = false;
  window.addEventListener('load', function () { loaded = true; });
  var look = function () {
    var line = document.getElementById('vexo-status');
    var text = line ? line.textContent : (loaded ? 'ok' : '');
    times.status = text;
    if (text === 'ok') {
      times.ok = performance.now();
      afterOk();
      return;
    }
    if (text.lastIndexOf('error', 0) === 0 || text.lastIndexOf('incomplete', 0) === 0) return;
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})();
"""


def main():
    page = os.path.abspath(sys.argv[1])
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    to_browser_r, to_browser_w = os.pipe()
    from_browser_r, from_browser_w = os.pipe()
    profile = tempfile.mkdtemp(prefix="page-open-")

    def pipes():
        os.dup2(to_browser_r, 3)
        os.dup2(from_browser_w, 4)

    start = time.monotonic()
    browser = subprocess.Popen(
        ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--allow-file-access-from-files", "--window-size=1400,900", "--user-data-dir=" + profile,
         "--remote-debugging-pipe", "about:blank"],
        pass_fds=(3, 4), preexec_fn=pipes, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_browser_r)
    os.close(from_browser_w)
    state = {"pending": b"", "id": 0}

    def call(method, params, session=None):
        state["id"] += 1
        message = {"id": state["id"], "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(to_browser_w, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" in state["pending"]:
                text, state["pending"] = state["pending"].split(b"\0", 1)
                answer = json.loads(text)
                if answer.get("id") == state["id"]:
                    return answer.get("result", {})
            chunk = os.read(from_browser_r, 1 << 20)
            if not chunk:
                raise SystemExit("page_open: the browser closed its pipe")
            state["pending"] += chunk

    times = None
    try:
        target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        call("Page.enable", {}, session)
        call("Page.addScriptToEvaluateOnNewDocument", {"source": WATCHER}, session)
        call("Page.navigate", {"url": "file://" + page}, session)
        ask = "JSON.stringify(window.__pageTimes || null)"
        while time.monotonic() - start < limit:
            value = call("Runtime.evaluate", {"expression": ask, "returnByValue": True}, session)
            text = value.get("result", {}).get("value")
            times = json.loads(text) if text else None
            if times and (times["frame"] >= 0 or times["status"].startswith(("error", "incomplete"))):
                break
            time.sleep(0.02)
        seen = (time.monotonic() - start) * 1000
    finally:
        browser.kill()
        browser.wait()
        shutil.rmtree(profile, ignore_errors=True)
    if not times or times["frame"] < 0:
        raise SystemExit("page_open: %s did not reach ok within %s s (status %r)"
                         % (page, limit, times and times["status"]))
    print(json.dumps({"ok_ms": times["ok"], "frame_ms": times["frame"], "since_start_ms": seen,
                      "bytes": os.path.getsize(page), "status": times["status"]}))


if __name__ == "__main__":
    main()
