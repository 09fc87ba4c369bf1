#!/usr/bin/env python3
"""The statistics page in a real browser.

Replays a recording of a small sky into a history store, serves it with
`aerovane-cli replay --http --history PATH`, follows the map page's link to
/stats.html in headless Chromium and checks the four plots against the
server's /api/history/stats: the two time lines, a bar per signal level
heard, and a coverage outline per altitude band reaching the farthest range.
Then the link back, and the page's word when no history is kept. Keeps a
screenshot in the artefacts folder. Exits 77 (skipped) without chromium or
selenium.

  web_stats_test.py --cli aerovane-cli --sky aerovane-sky-frames --artefacts DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from web_map_test import LOCATION, Replay, arguments, browser, free_port, get_json, make_recording, wait_for

# What each plot drew, read from the SVG.
PLOTS_JS = """
const q = (sel) => Array.from(document.querySelectorAll(sel));
const points = (id) => q('#' + id + ' path.series').map(p => Number(p.dataset.points));
// A time line's highest point as a share of its axis (the axis's grid lines give its ends).
const height = (id) => {
  const ys = q('#' + id + ' path.series')[0].getAttribute('d').replace(/[ML]/g, ' ').trim().split(/\s+/)
    .map(s => Number(s.split(',')[1]));
  const grid = q('#' + id + ' line').filter(l => l.getAttribute('x1') !== l.getAttribute('x2'))
    .map(l => Number(l.getAttribute('y1')));
  const labels = q('#' + id + ' text.value').map(t => Number(t.textContent));
  return {share: (Math.max(...grid) - Math.min(...ys)) / (Math.max(...grid) - Math.min(...grid)), top: Math.max(...labels)};
};
const svg = document.getElementById('coverage');
const box = svg.viewBox.baseVal;
const ring = q('#coverage circle').map(c => Number(c.getAttribute('r')));
const outlines = q('#coverage path.outline').map(p => {
  const xy = p.getAttribute('d').replace(/[MLZ]/g, ' ').trim().split(/\\s+/).map(s => s.split(',').map(Number));
  const cx = Number(q('#coverage circle')[0].getAttribute('cx')), cy = Number(q('#coverage circle')[0].getAttribute('cy'));
  return {band: Number(p.dataset.band), sectors: Number(p.dataset.sectors), vertices: xy.length,
          farthest: Math.max(...xy.map(([x, y]) => Math.hypot(x - cx, y - cy)))};
});
const top = Number(q('#coverage circle + text').slice(-1)[0].textContent);
return {rate: points('rate'), aircraft: points('aircraft'), rateHeight: height('rate'), aircraftHeight: height('aircraft'), bars: q('#signal rect.bar').length,
        outlines: outlines, ringPx: Math.max(...ring), topKm: top,
        status: document.getElementById('status').textContent};
"""


def run(args):
    work = tempfile.mkdtemp(prefix="aerovane-stats-")
    os.makedirs(args.artefacts, exist_ok=True)
    replay = None
    driver = None
    try:
        recording = make_recording(args, work)
        store = os.path.join(work, "history.sqlite")
        env = dict(os.environ, HOME=work, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(work, ".config"))
        # A first replay to its end fills the store; the served one reads it.
        subprocess.run([args.cli, "replay", "--history", store, "--location", LOCATION, recording], check=True,
                       stdout=subprocess.DEVNULL, env=env, cwd=work)
        port = free_port()
        replay = Replay(args, recording, port, work, ["--history", store])
        assert get_json(port, "/api/history/stats")["minutes"], "nothing in the store"

        driver = browser(os.path.join(work, "profile"))
        driver.get("http://127.0.0.1:%d/" % port)
        driver.find_element("id", "stats-link").click()
        wait_for("the plots", lambda: driver.execute_script("return window.aerovaneStats && window.aerovaneStats.drawn"))
        plots = driver.execute_script(PLOTS_JS)
        # The server's answer the page drew (the served replay keeps adding to the store).
        stats = driver.execute_script("return window.aerovaneStats.data;")
        assert stats["minutes"] and stats["coverage"], stats
        heard = sum(1 for i in range(16) if sum(m[4][i] for m in stats["minutes"]))
        bands = {c[1] for c in stats["coverage"]}
        farthest = max(c[2] for c in stats["coverage"])
        print("plots:", {k: v for k, v in plots.items() if k != "outlines"}, "outlines:", len(plots["outlines"]))
        assert plots["rate"] and plots["rate"][0] >= 2, plots
        assert plots["aircraft"] and plots["aircraft"][0] >= 2, plots
        for name, most in (("rate", max(m[1] for m in stats["minutes"]) / 60),
                           ("aircraft", max(m[2] for m in stats["minutes"]))):
            drawn = plots[name + "Height"]
            assert abs(drawn["share"] * drawn["top"] - most) <= drawn["top"] / 200, (name, drawn, most)
        assert plots["bars"] == heard > 0, (plots["bars"], heard)
        assert sorted(o["band"] for o in plots["outlines"]) == sorted(bands), (plots["outlines"], bands)
        assert plots["topKm"] >= farthest, plots
        # The farthest band's outline reaches the farthest range on the plot's scale.
        want = plots["ringPx"] * farthest / plots["topKm"]
        reached = max(o["farthest"] for o in plots["outlines"])
        assert abs(reached - want) <= 1.0, (reached, want)
        assert all(o["vertices"] == 360 for o in plots["outlines"]), plots["outlines"]
        assert plots["status"].startswith("%d minute" % len(stats["minutes"])), plots["status"]
        shot = os.path.join(args.artefacts, "web-stats.png")
        driver.save_screenshot(shot)

        # Back to the map.
        driver.find_element("id", "back").click()
        wait_for("the map page", lambda: driver.find_elements("id", "map"))

        # Without a history the page says so rather than drawing nothing.
        replay.stop()
        replay = Replay(args, recording, port, work)
        driver.get("http://127.0.0.1:%d/stats.html" % port)
        wait_for("the word", lambda: "no history is kept" in driver.find_element("id", "status").text)
        print("screenshot:", shot)
        return 0
    finally:
        if driver:
            driver.quit()
        if replay:
            replay.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    sys.exit(run(arguments().parse_args()))


if __name__ == "__main__":
    main()
