// Aerovane's web map: the aircraft of the receiver that serves this page,
// pushed once a second over an event stream, on the program's own tiles.
'use strict';

(function () {
  const map = L.map('map', { worldCopyJump: true, zoomControl: true }).setView([30, 0], 2);
  // The attribution of the offline map's data comes with the receiver's
  // information (the program knows where its map data comes from).
  let attribution = 'Aerovane';
  L.tileLayer('tiles/{z}/{x}/{y}.png', {
    maxZoom: 14, maxNativeZoom: 14, tileSize: 256, attribution,
  }).addTo(map);

  const credits = map.attributionControl.getContainer();
  credits.addEventListener('click', (e) => {
    if (e.target.tagName !== 'A') credits.classList.toggle('open');
  });

  const aircraft = new Map(); // address -> the latest object, with _now
  const markers = new Map();  // address -> {marker, svg, path, label}
  const updateTimes = [];     // milliseconds of script per update
  let latestNow = 0;
  let selected = null;
  let trailLine = null;
  let receiverShown = false;
  let placed = false;
  const sort = { key: 'altitude', dir: -1 };

  const $ = (id) => document.getElementById(id);
  const esc = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

  // Low aircraft warm, high ones cool; unknown altitude grey.
  function altitudeColour(alt) {
    if (alt === undefined) return '#8a8f94';
    const f = Math.max(0, Math.min(1, alt / 40000));
    return 'hsl(' + Math.round(20 + f * 270) + ',85%,' + Math.round(45 - f * 8) + '%)';
  }

  function label(a) { return a.callsign || a.address.toUpperCase(); }
  // Climbing or descending beyond the wobble of level flight.
  function climb(a) {
    if (a.verticalRate === undefined) return '';
    return a.verticalRate >= 250 ? ' ↑' : a.verticalRate <= -250 ? ' ↓' : '';
  }
  const emergencyColour = '#e01b24';
  function age(a) { return a.age + Math.max(0, latestNow - a._now) / 1000; }

  const planeShape = 'M11 1 L13 8 L21 12 L21 14 L13 12 L12.5 18 L15 20 L15 21.5 L11 20.5 L7 21.5 L7 20 L9.5 18 L9 12 L1 14 L1 12 L9 8 Z';
  // A symbol for each kind of emitter category (categoryKind), nose up in
  // the same 22-pixel box; jets and aircraft of no known category get the
  // plain aeroplane.
  const shapes = {
    jet: planeShape,
    heavy: 'M11 0.5 L12.7 3 L12.9 8.3 L21.7 13.3 L21.7 15.6 L12.9 13.2 L12.4 18.4 L15.8 20.4 L15.8 21.8 L11 21 ' +
           'L6.2 21.8 L6.2 20.4 L9.6 18.4 L9.1 13.2 L0.3 15.6 L0.3 13.3 L9.1 8.3 L9.3 3 Z',
    light: 'M10 4 Q11 2 12 4 L12 8 L20 9 L20 11 L12 11.5 L11.7 16 L14.5 17 L14.5 18.5 L7.5 18.5 L7.5 17 L10.3 16 ' +
           'L10 11.5 L2 11 L2 9 L10 8 Z',
    glider: 'M10.5 3 L11.5 3 L11.7 8 L21.5 9 L21.5 10.2 L11.7 10.8 L11.4 18 L14 18.8 L14 19.8 L8 19.8 L8 18.8 ' +
            'L10.6 18 L10.3 10.8 L0.5 10.2 L0.5 9 L10.3 8 Z',
    rotorcraft: 'M3 3 L19 19 M19 3 L3 19 M9 6 Q11 3 13 6 L13 12 L12 12.5 L11.7 19 L14 19 L14 20.5 L8 20.5 L8 19 ' +
                'L10.3 19 L10 12.5 L9 12 Z',
    balloon: 'M11 1.5 A7.5 7.5 0 1 1 10.99 1.5 Z M9 18.5 L13 18.5 L13 21.5 L9 21.5 Z',
    drone: 'M4 4 L18 18 M18 4 L4 18 M8.5 8.5 L13.5 8.5 L13.5 13.5 L8.5 13.5 Z M4 1.5 A2.5 2.5 0 1 1 3.99 1.5 Z ' +
           'M18 1.5 A2.5 2.5 0 1 1 17.99 1.5 Z M4 15.5 A2.5 2.5 0 1 1 3.99 15.5 Z M18 15.5 A2.5 2.5 0 1 1 17.99 15.5 Z',
    vehicle: 'M7 4 L15 4 L15 18 L7 18 Z',
    obstacle: 'M11 3 L19.5 19 L2.5 19 Z',
  };
  function shapeOf(a) { return shapes[a.categoryKind] || planeShape; }

  function markerFor(a) {
    let m = markers.get(a.address);
    if (m) return m;
    const icon = L.divIcon({
      className: '', iconSize: null,
      html: '<div class="plane"><svg viewBox="0 0 22 22"><path d="' + shapeOf(a) +
            '" stroke="#1b2733" stroke-width="1"/></svg><span class="label"></span></div>',
    });
    const marker = L.marker([a.lat, a.lon], { icon, keyboard: false, title: a.address });
    marker.on('click', () => select(a.address));
    marker.addTo(map);
    const el = marker.getElement();
    m = { marker, root: el.firstChild, svg: el.querySelector('svg'), path: el.querySelector('path'),
          label: el.querySelector('.label'), text: null, colour: null, track: null,
          shape: shapeOf(a), emergency: false };
    el.dataset.address = a.address;
    markers.set(a.address, m);
    return m;
  }

  function place(a) {
    if (a.lat === undefined) {
      const m = markers.get(a.address);
      if (m) { m.marker.remove(); markers.delete(a.address); }
      return;
    }
    const m = markerFor(a);
    m.marker.setLatLng([a.lat, a.lon]);
    const text = label(a) + climb(a);
    if (m.text !== text) { m.label.textContent = text; m.text = text; }
    const shape = shapeOf(a);
    if (m.shape !== shape) { m.path.setAttribute('d', shape); m.shape = shape; }
    const emergency = !!a.emergency;
    if (m.emergency !== emergency) { m.root.classList.toggle('emergency', emergency); m.emergency = emergency; }
    const colour = emergency ? emergencyColour : altitudeColour(a.altitude);
    if (m.colour !== colour) { m.path.setAttribute('fill', colour); m.colour = colour; }
    const track = a.track === undefined ? 0 : a.track;
    if (m.track !== track) { m.svg.style.transform = 'rotate(' + track + 'deg)'; m.track = track; }
  }

  function forget(address) {
    aircraft.delete(address);
    const m = markers.get(address);
    if (m) { m.marker.remove(); markers.delete(address); }
    if (selected === address) select(null);
  }

  function apply(update) {
    latestNow = update.now;
    if (update.full) {
      const keep = new Set(update.aircraft.map((a) => a.address));
      for (const address of Array.from(aircraft.keys())) if (!keep.has(address)) forget(address);
    }
    for (const a of update.aircraft) {
      a._now = update.now;
      aircraft.set(a.address, a);
      place(a);
    }
    for (const address of update.removed || []) forget(address);
    $('count-aircraft').textContent = aircraft.size;
    $('count-rate').textContent = update.messagesPerSecond;
    if (!placed && !receiverShown) placeOnAircraft();
  }

  function placeOnAircraft() {
    const points = [];
    for (const a of aircraft.values()) if (a.lat !== undefined) points.push([a.lat, a.lon]);
    if (!points.length) return;
    placed = true;
    map.fitBounds(L.latLngBounds(points).pad(0.2), { maxZoom: 8 });
  }

  function cell(v) { return v === undefined ? '' : esc(v); }

  // Only the rows in sight (and a few around them) are made: a thousand
  // aircraft would otherwise cost more than the rest of an update together.
  let rowHeight = 0;
  let ordered = [];
  function renderTable() {
    const words = $('filter').value.trim().toLowerCase();
    let list = Array.from(aircraft.values());
    if (words) {
      list = list.filter((a) => [a.address, a.callsign, a.squawk, a.description, a.categoryName]
        .some((v) => v !== undefined && String(v).toLowerCase().includes(words)));
    }
    const k = sort.key, d = sort.dir;
    // Aircraft in an emergency come first, whatever the order.
    list.sort((x, y) => {
      if (!x.emergency !== !y.emergency) return x.emergency ? -1 : 1;
      const a = k === 'age' ? age(x) : x[k], b = k === 'age' ? age(y) : y[k];
      if (a === b) return x.address < y.address ? -1 : 1;
      if (a === undefined) return 1;
      if (b === undefined) return -1;
      return (a < b ? -1 : 1) * d;
    });
    ordered = list;
    renderRows();
  }

  // The table's scroll and height as last seen: reading them from the
  // page after the symbols moved would make the browser lay it out at once.
  let scrollTop = 0, viewHeight = 800;
  function renderRows() {
    const height = rowHeight || 21;
    const first = Math.max(0, Math.floor(scrollTop / height) - 10);
    const last = Math.min(ordered.length, first + Math.ceil(viewHeight / height) + 20);
    let html = first ? '<tr class="spacer" style="height:' + first * height + 'px"></tr>' : '';
    for (let i = first; i < last; i++) {
      const a = ordered[i];
      const classes = (a.address === selected ? 'selected' : '') + (a.emergency ? ' emergency' : '');
      html += '<tr data-address="' + a.address + '"' + (classes ? ' class="' + classes.trim() + '"' : '') + '><td>' +
        a.address.toUpperCase() + '</td><td>' + cell(a.callsign) + '</td><td>' + cell(a.squawk) + '</td><td>' +
        cell(a.altitude) + '</td><td>' + cell(a.speed) + '</td><td>' + cell(a.track) + '</td><td>' +
        cell(a.verticalRate) + '</td><td>' + a.messages + '</td><td>' + age(a).toFixed(0) + '</td></tr>';
    }
    if (last < ordered.length) html += '<tr class="spacer" style="height:' + (ordered.length - last) * height + 'px"></tr>';
    const body = $('rows');
    body.innerHTML = html;
    if (!rowHeight) {
      // Once, out of the update: the first row's height.
      requestAnimationFrame(() => {
        const row = body.querySelector('tr[data-address]');
        if (row && row.offsetHeight && !rowHeight) { rowHeight = row.offsetHeight; renderRows(); }
      });
    }
  }

  function showDetails(a) {
    const box = $('details');
    if (!a) { box.hidden = true; return; }
    const unit = (v, u) => (v === undefined ? undefined : v + u);
    const has = (v) => v !== undefined;
    const emergency = !a.emergency ? undefined
      : has(a.emergencyState) && a.emergencyState !== 'none' ? a.emergencyState : 'squawk ' + a.squawk;
    const rows = [
      ['Emergency', emergency],
      ['Address', a.address.toUpperCase()], ['Callsign', a.callsign], ['Squawk', a.squawk],
      ['Altitude', unit(a.altitude, ' ft')],
      ['GNSS altitude', unit(a.gnssAltitude, ' ft')],
      ['On ground', has(a.onGround) ? (a.onGround ? 'yes' : 'no, airborne') : undefined],
      ['Ground speed', unit(a.speed, ' kt')],
      ['Airspeed', has(a.speedIas) ? a.speedIas + ' kt IAS' : unit(a.speedTas, ' kt TAS')],
      ['Track', unit(a.track, '°')],
      ['Heading', unit(a.heading, '°')],
      ['Vertical rate', has(a.verticalRate) ? a.verticalRate + ' ft/min' + climb(a) + ' (' + a.verticalRateSource + ')' : undefined],
      ['Category', has(a.category) ? a.category + (a.categoryName ? ' ' + a.categoryName : '') : undefined],
      ['Selected altitude', has(a.selectedAltitude)
        ? a.selectedAltitude + ' ft' + (a.selectedAltitudeSource ? ' (' + a.selectedAltitudeSource + ')' : '') : undefined],
      ['Selected heading', unit(a.selectedHeading, '°')],
      ['QNH', unit(a.baroSetting, ' hPa')],
      ['Autopilot', a.autopilotModes && a.autopilotModes.length ? a.autopilotModes.join(', ') : undefined],
      ['ACAS RA', a.acasRa ? 'active' : undefined],
      ['Ident', a.spi ? 'yes' : undefined],
      ['Position', a.lat === undefined ? undefined : a.lat.toFixed(4) + ', ' + a.lon.toFixed(4)],
      ['Accuracy', has(a.epu) ? a.epu + ' m' + (has(a.nacp) ? ' (NACp ' + a.nacp + ')' : '') : undefined],
      ['ADS-B version', a.adsbVersion],
      ['Messages', a.messages],
      ['Signal', has(a.signalLevel) ? a.signalLevel + ' / 255 (' + (20 * Math.log10(a.signalLevel / 255)).toFixed(1) + ' dBFS)' : undefined],
      ['Heard by', a.receivers && a.receivers.length ? a.receivers.join(', ')
        + (a.strongestReceiver ? ' (strongest: ' + a.strongestReceiver + ', ' + a.strongestLevel + ' / 255)' : '') : undefined],
      ['Seen', age(a).toFixed(1) + ' s ago'],
      ['Trail', a.trail ? a.trail.length + ' points' : undefined],
      ['Description', a.description],
    ];
    box.innerHTML = '<h3>' + esc(label(a)) + '</h3><dl>' + rows.filter((r) => r[1] !== undefined)
      .map((r) => '<dt>' + r[0] + '</dt><dd data-field="' + r[0] + '">' + esc(r[1]) + '</dd>').join('') + '</dl>';
    box.hidden = false;
  }

  function loadSelected() {
    if (!selected) return;
    const address = selected;
    fetch('api/aircraft/' + address).then((r) => (r.ok ? r.json() : null)).then((a) => {
      if (selected !== address) return;
      if (!a) { select(null); return; }
      a._now = latestNow;
      showDetails(a);
      // A point with a fifth member starts a new segment (the aircraft jumped).
      const points = [];
      for (const p of a.trail || []) {
        if (p[4] || !points.length) points.push([]);
        points[points.length - 1].push([p[0], p[1]]);
      }
      if (trailLine) trailLine.setLatLngs(points);
      else trailLine = L.polyline(points, { color: '#d81b60', weight: 2, opacity: 0.85 }).addTo(map);
    }).catch(() => {});
  }

  function select(address) {
    if (selected && markers.has(selected)) markers.get(selected).root.classList.remove('selected');
    selected = address;
    if (trailLine) { trailLine.remove(); trailLine = null; }
    if (address && markers.has(address)) markers.get(address).root.classList.add('selected');
    if (!address) showDetails(null);
    renderTable();
    loadSelected();
  }

  function showAttribution(info) {
    if (!info.mapAttribution) return;
    const text = 'Aerovane · ' + esc(info.mapAttribution);
    if (text === attribution) return;
    map.attributionControl.removeAttribution(attribution).addAttribution(text);
    attribution = text;
  }

  function showReceiver(info) {
    showAttribution(info);
    if (receiverShown || !info.location) return;
    receiverShown = true;
    const at = [info.location.lat, info.location.lon];
    L.marker(at, { icon: L.divIcon({ className: '', html: '<div class="receiver"></div>', iconSize: null }),
                   title: info.location.name || 'receiver', keyboard: false }).addTo(map);
    for (const nm of [50, 100, 150, 200]) {
      L.circle(at, { radius: nm * 1852, color: '#3d5a73', weight: 1, fill: false, dashArray: '4 4', interactive: false })
        .addTo(map);
    }
    if (!placed) { placed = true; map.setView(at, 7); }
  }

  function loadReceiver() {
    fetch('api/receiver').then((r) => r.json()).then(showReceiver).catch(() => {});
  }

  function setLink(up, text) {
    const el = $('link');
    el.textContent = text;
    el.classList.toggle('down', !up);
  }

  // The browser reconnects an event stream by itself; one that it gave up
  // on is opened again, so the page lives through a restart of the program.
  let stream = null;
  function connect() {
    stream = new EventSource('api/events');
    stream.onopen = () => { setLink(true, 'live'); loadReceiver(); };
    stream.onerror = () => {
      setLink(false, 'reconnecting…');
      if (stream.readyState === EventSource.CLOSED) setTimeout(connect, 2000);
    };
    stream.addEventListener('aircraft', (e) => {
      const t0 = performance.now();
      apply(JSON.parse(e.data));
      renderTable();
      updateTimes.push(performance.now() - t0);
      if (updateTimes.length > 600) updateTimes.shift();
      loadSelected();
    });
  }

  document.querySelectorAll('th').forEach((th) => th.addEventListener('click', () => {
    const key = th.dataset.key;
    sort.dir = sort.key === key ? -sort.dir : (key === 'address' || key === 'callsign' || key === 'squawk' ? 1 : -1);
    sort.key = key;
    document.querySelectorAll('th').forEach((h) => h.classList.remove('sorted-up', 'sorted-down'));
    th.classList.add(sort.dir > 0 ? 'sorted-up' : 'sorted-down');
    renderTable();
  }));
  $('filter').addEventListener('input', renderTable);
  let scrollQueued = false;
  const wrap = $('table-wrap');
  const measure = () => { scrollTop = wrap.scrollTop; viewHeight = wrap.clientHeight || 800; };
  wrap.addEventListener('scroll', () => {
    if (scrollQueued) return;
    scrollQueued = true;
    requestAnimationFrame(() => { scrollQueued = false; measure(); renderRows(); });
  });
  window.addEventListener('resize', () => requestAnimationFrame(() => { measure(); renderRows(); }));
  requestAnimationFrame(measure);
  $('rows').addEventListener('click', (e) => {
    const row = e.target.closest('tr[data-address]');
    if (!row) return;
    const address = row.dataset.address;
    select(address);
    const a = aircraft.get(address);
    if (a && a.lat !== undefined) map.panTo([a.lat, a.lon]);
  });

  // For the tests and anyone curious in the console.
  window.aerovane = { map, aircraft, markers, updateTimes, select, get selected() { return selected; } };
  connect();
})();
