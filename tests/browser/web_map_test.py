#!/usr/bin/env python3
"""The web map in a real browser.

Makes a recording of a small sky, serves it with `aerovane-cli replay --http
--loop`, loads the page in headless Chromium (Debian's chromium and
chromium-driver through python3-selenium) and checks that every aircraft has
a symbol where Leaflet's own projection puts its position, that the table
lists them, sorts and filters, that a click shows the details and the trail,
and that the page comes back when the program restarts. Keeps a screenshot
in the artefacts folder. Exits 77 (skipped) without chromium or selenium.

  web_map_test.py --cli aerovane-cli --sky aerovane-sky-frames --artefacts DIR
      [--aircraft N] [--seconds S] [--measure]   (--measure: a timing run only)
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
LOCATION = "51.47,-0.45"


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get_json(port, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=5) as r:
        return json.loads(r.read())


def make_recording(args, folder):
    frames = os.path.join(folder, "sky.txt")
    with open(frames, "w") as out:
        subprocess.run([args.sky, str(args.aircraft), str(args.seconds), LOCATION], stdout=out, check=True)
    recording = os.path.join(folder, "sky.cu8")
    subprocess.run([args.cli, "synth", "--snr", "15:30", "--rate", str(args.aircraft * 3), "--out", recording, frames],
                   check=True, stdout=subprocess.DEVNULL)
    return recording


class Replay:
    """aerovane-cli replay --http on the recording, until stopped."""

    def __init__(self, args, recording, port, home, extra=()):
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.process = subprocess.Popen(
            [args.cli, "replay", "--http", str(port), "--loop", "--location", LOCATION, *extra, recording],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env, cwd=home)
        want = "aerovane-cli replay: web map on http://127.0.0.1:%d/" % port
        deadline = time.time() + 30
        while time.time() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            if line.strip() == want:
                return
        self.stop()
        raise AssertionError("replay did not say where it listens: " + want)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def browser(profile):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip("python3-selenium is not installed")
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        skip("chromium or chromium-driver is not installed")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1280,800"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(driver), options=options)


def wait_for(what, predicate, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


# Each symbol against Leaflet's projection of the position the server holds,
# taken when the page shows the same reading of the table.
PLACES_JS = """
const done = arguments[arguments.length - 1];
fetch('api/aircraft').then(r => r.json()).then(table => {
  const av = window.aerovane;
  let latest = 0;
  for (const a of av.aircraft.values()) latest = Math.max(latest, a._now);
  const box = av.map.getContainer().getBoundingClientRect();
  const out = {now: table.now, pageNow: latest, symbols: av.markers.size, aircraft: []};
  for (const a of table.aircraft) {
    if (a.lat === undefined) continue;
    const m = av.markers.get(a.address);
    const want = av.map.latLngToContainerPoint([a.lat, a.lon]);
    let at = null;
    if (m) { const r = m.marker.getElement().getBoundingClientRect(); at = [r.left - box.left, r.top - box.top]; }
    out.aircraft.push({address: a.address, want: [want.x, want.y], at: at});
  }
  done(out);
});
"""


def check_places(driver, port):
    for _ in range(20):
        places = driver.execute_async_script(PLACES_JS)
        if places["now"] == places["pageNow"]:
            break
        time.sleep(0.3)
    else:
        raise AssertionError("the page never showed the table the server held")
    assert places["aircraft"], "no aircraft with a position"
    assert places["symbols"] == len(places["aircraft"]), places
    for a in places["aircraft"]:
        assert a["at"] is not None, "no symbol for " + a["address"]
        dx, dy = a["at"][0] - a["want"][0], a["at"][1] - a["want"][1]
        assert abs(dx) <= 1.5 and abs(dy) <= 1.5, "%s drawn %.1f,%.1f px off" % (a["address"], dx, dy)
    return len(places["aircraft"])


# What each symbol shows: its shape, colour, label and marks.
SYMBOLS_JS = """
const out = {};
for (const [address, m] of window.aerovane.markers) {
  out[address] = {d: m.path.getAttribute('d'), fill: m.path.getAttribute('fill'), label: m.label.textContent,
                  emergency: m.root.classList.contains('emergency')};
}
return out;
"""


def check_symbols(driver, port):
    """Category picks the symbol, the label shows climb and descent, an
    aircraft in an emergency is red and first in the table."""
    table = {a["address"]: a for a in get_json(port, "/api/aircraft")["aircraft"] if "lat" in a}
    symbols = driver.execute_script(SYMBOLS_JS)
    shapes = {}
    for address, a in table.items():
        if address not in symbols or "categoryKind" not in a:
            continue
        shapes.setdefault(a["categoryKind"], set()).add(symbols[address]["d"])
    assert {"jet", "heavy", "light", "rotorcraft"} <= set(shapes), shapes.keys()
    assert all(len(d) == 1 for d in shapes.values()), shapes
    assert len({next(iter(d)) for d in shapes.values()}) == len(shapes), "two kinds share a symbol"
    for address, a in table.items():
        label = symbols[address]["label"]
        rate = a.get("verticalRate", 0)
        want = " ↑" if rate >= 250 else " ↓" if rate <= -250 else ""
        assert label == a.get("callsign", address.upper()) + want, (label, a)
    emergency = [address for address, a in table.items() if a.get("emergency")]
    assert emergency, "no aircraft in an emergency"
    for address in emergency:
        assert symbols[address]["emergency"] and symbols[address]["fill"] == "#e01b24", symbols[address]
    assert not any(v["emergency"] for k, v in symbols.items() if k not in emergency)
    return emergency


def update_times(driver):
    return driver.execute_script("return window.aerovane.updateTimes.slice();")


def run(args):
    work = tempfile.mkdtemp(prefix="aerovane-web-")
    os.makedirs(args.artefacts, exist_ok=True)
    replay = None
    driver = None
    try:
        recording = make_recording(args, work)
        # The description import's file, in the folder the program runs in.
        with open(os.path.join(work, "Importeddata.csv"), "w") as out:
            out.write("401111,Airbus A320,British Airways,United Kingdom,2009,\n")
        port = free_port()
        replay = Replay(args, recording, port, work)
        driver = browser(os.path.join(work, "profile"))
        driver.get("http://127.0.0.1:%d/" % port)
        wait_for("the stream", lambda: driver.find_element("id", "link").text == "live")
        wait_for("every aircraft", lambda: driver.execute_script("return window.aerovane.markers.size") >= args.aircraft,
                 timeout=60)
        if args.measure:
            # Once every symbol is made: the steady updates of a full sky.
            time.sleep(2)
            start = len(update_times(driver))
            time.sleep(args.seconds - 4)
            times = update_times(driver)[start:]
            times.sort()
            print("web page: %d aircraft, %d updates, script per update: median %.1f ms, 95%% %.1f ms, max %.1f ms"
                  % (args.aircraft, len(times), times[len(times) // 2], times[int(len(times) * 0.95)], times[-1]))
            driver.save_screenshot(os.path.join(args.artefacts, "web-map-%d.png" % args.aircraft))
            return 0

        shown = check_places(driver, port)
        print("symbols in place:", shown)
        wait_for("an emergency", lambda: any(a.get("emergency") for a in get_json(port, "/api/aircraft")["aircraft"]))
        time.sleep(1.2)  # the page shows that reading too
        emergency = check_symbols(driver, port)
        # The offline map's sources in the map's corner, as the program tells them.
        told = get_json(port, "/api/receiver")["mapAttribution"]
        wait_for("the attribution", lambda: told in driver.find_element("css selector", ".leaflet-control-attribution").text)
        table = get_json(port, "/api/aircraft")
        rows = driver.find_elements("css selector", "#rows tr[data-address]")
        assert len(rows) == len(table["aircraft"]), (len(rows), len(table["aircraft"]))
        assert driver.find_element("id", "count-aircraft").text == str(len(table["aircraft"]))

        # Sorted by callsign, then filtered to one.
        driver.find_element("css selector", "th[data-key=callsign]").click()
        # Read at once: the rows are made again at every update.
        rows_now = driver.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr[data-address]'),"
            " r => [r.dataset.address, r.cells[1].textContent, r.classList.contains('emergency')]);")
        # The aircraft in an emergency first, then the order asked for.
        first = [r[0] for r in rows_now[:len(emergency)]]
        assert sorted(first) == sorted(emergency), (rows_now, emergency)
        assert all(r[2] for r in rows_now[:len(emergency)]) and not any(r[2] for r in rows_now[len(emergency):])
        names = [r[1] for r in rows_now]
        known = [n for n in names[len(emergency):] if n]
        assert known == sorted(known), names
        box = driver.find_element("id", "filter")
        box.send_keys(known[0])
        wait_for("the filter", lambda: len(driver.find_elements("css selector", "#rows tr[data-address]")) == 1)
        box.clear()
        box.send_keys(" ")  # an input event with an empty filter
        wait_for("the whole table", lambda: len(driver.find_elements("css selector", "#rows tr[data-address]")) == len(rows))

        # A click on a symbol selects it: the details, and the trail the server keeps.
        wait_for("trails", lambda: len(get_json(port, "/api/aircraft/" + table["aircraft"][0]["address"])["trail"]) >= 3)
        address = table["aircraft"][0]["address"]
        symbol = driver.execute_script("return window.aerovane.markers.get(arguments[0]).marker.getElement()"
                                       ".querySelector('svg');", address)
        # Brought into view first, as a user would pan to it.
        driver.execute_script("const m = window.aerovane.markers.get(arguments[0]).marker;"
                              "window.aerovane.map.setView(m.getLatLng(), window.aerovane.map.getZoom(), {animate: false});",
                              address)
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(driver).move_to_element(symbol).click().perform()
        wait_for("the details", lambda: driver.find_element("id", "details").is_displayed())
        details = driver.find_element("id", "details")
        field = lambda name: driver.execute_script(
            "const d = document.querySelector(\"#details dd[data-field='\" + arguments[0] + \"']\");"
            " return d ? d.textContent : '';", name)
        wait_for("the trail", lambda: "points" in details.text)
        assert field("Address") == address.upper(), details.text
        server = get_json(port, "/api/aircraft/" + address)
        assert field("Callsign") == server.get("callsign", ""), (details.text, server)
        assert field("Vertical rate").startswith("%d ft/min" % server["verticalRate"]), (details.text, server)
        assert field("Vertical rate").endswith("(%s)" % server["verticalRateSource"]), details.text
        assert field("Category") == server["category"] + " " + server["categoryName"], (details.text, server)
        assert field("On ground") == "no, airborne", details.text
        points = int(field("Trail").split()[0])
        assert abs(points - len(server["trail"])) <= 2, (points, len(server["trail"]))
        line = driver.execute_script(
            "const ps = []; window.aerovane.map.eachLayer(l => { if (l instanceof L.Polyline && !(l instanceof L.Circle)"
            " && l.getLatLngs) ps.push(l.getLatLngs().flat().length); }); return ps;")
        assert line and max(line) >= 3, line
        assert driver.execute_script(
            "const r = document.querySelector('#rows tr.selected'); return r && r.dataset.address;") == address
        # The imported description, in the interface and the details.
        described = wait_for("the description", lambda: [
            a for a in get_json(port, "/api/aircraft")["aircraft"] if a.get("description")])
        assert [(a["address"], a["description"]) for a in described] == [("401111", "Airbus A320 · British Airways")]
        driver.execute_script("window.aerovane.select('401111');")
        wait_for("its details", lambda: field("Address") == "401111")
        assert field("Description") == "Airbus A320 · British Airways", details.text
        # The one in an emergency says why in its details.
        driver.execute_script("window.aerovane.select(arguments[0]);", emergency[0])
        wait_for("the emergency's details", lambda: field("Address") == emergency[0].upper())
        assert field("Emergency") == "squawk 7700", details.text
        driver.execute_script("window.aerovane.select(arguments[0]);", address)
        wait_for("the details again", lambda: field("Address") == address.upper() and "points" in details.text)
        time.sleep(1.5)
        driver.save_screenshot(os.path.join(args.artefacts, "web-map.png"))

        # The program restarts: the page reconnects and fills again.
        replay.stop()
        wait_for("the lost link", lambda: driver.find_element("id", "link").text != "live", timeout=20)
        replay = Replay(args, recording, port, work)
        wait_for("the link again", lambda: driver.find_element("id", "link").text == "live", timeout=30)
        wait_for("aircraft again", lambda: driver.execute_script("return window.aerovane.markers.size") > 0, timeout=30)

        times = update_times(driver)
        print("script per update: max %.1f ms over %d updates" % (max(times), len(times)))
        print("screenshot:", os.path.join(args.artefacts, "web-map.png"))
        return 0
    finally:
        if driver:
            driver.quit()
        if replay:
            replay.stop()
        shutil.rmtree(work, ignore_errors=True)


def arguments():
    """The options the browser tests share."""
    p = argparse.ArgumentParser()
    p.add_argument("--cli", required=True)
    p.add_argument("--sky", required=True)
    p.add_argument("--artefacts", required=True)
    p.add_argument("--aircraft", type=int, default=12)
    p.add_argument("--seconds", type=int, default=30)
    return p


def main():
    p = arguments()
    p.add_argument("--measure", action="store_true")
    sys.exit(run(p.parse_args()))


if __name__ == "__main__":
    main()
