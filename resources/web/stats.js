// The statistics page: the same four plots as the desktop's Statistics view,
// drawn as SVG from /api/history/stats over the last 24 hours.
'use strict';
(function () {
  const NS = 'http://www.w3.org/2000/svg';
  const W = 600, H = 300, LEFT = 48, RIGHT = 12, TOP = 10, BOTTOM = 28;
  const DAY_MS = 86400000;
  // As the store counts them: 3 dB steps below full scale, 16 buckets; bearings in 5 degree sectors.
  const BUCKET_DB = 3;
  const BANDS = [['under 10000 ft', '#00a000'], ['10000-20000 ft', '#0078dc'], ['20000-30000 ft', '#e68c00'],
                 ['over 30000 ft', '#c80000']];
  const SECTOR_DEG = 5;

  function el(parent, name, attrs, text) {
    const e = document.createElementNS(NS, name);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    parent.appendChild(e);
    return e;
  }

  function clear(svg) { while (svg.firstChild) svg.removeChild(svg.firstChild); }

  function empty(svg) { el(svg, 'text', {x: W / 2, y: H / 2, 'text-anchor': 'middle', class: 'empty'}, 'No data'); }

  // A round top for an axis of four steps: each step 1, 2 or 5 times a power of ten.
  function roundTop(v) {
    const s = Math.max(v, 1) / 4;
    const p = Math.pow(10, Math.floor(Math.log10(s)));
    for (const m of [1, 2, 5, 10]) if (m * p >= s) return 4 * m * p;
    return 40 * p;
  }

  function yAxis(svg, top) {
    const h = H - TOP - BOTTOM;
    for (let i = 0; i <= 4; ++i) {
      const y = TOP + h - h * i / 4;
      el(svg, 'line', {x1: LEFT, x2: W - RIGHT, y1: y, y2: y, class: i ? 'grid' : 'axis'});
      const v = top * i / 4;
      el(svg, 'text', {x: LEFT - 4, y: y + 4, 'text-anchor': 'end', class: 'value'}, String(+v.toFixed(2)));
    }
    el(svg, 'line', {x1: LEFT, x2: LEFT, y1: TOP, y2: H - BOTTOM, class: 'axis'});
  }

  function hhmm(ms) {
    const d = new Date(ms);
    return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
  }

  // A line over [from, to]; a gap of more than two minutes drops to nothing
  // rather than drawing across it.
  function timeSeries(svg, minutes, value, from, to) {
    clear(svg);
    let top = 1;
    for (const m of minutes) top = Math.max(top, value(m));
    top = roundTop(top);
    yAxis(svg, top);
    const w = W - LEFT - RIGHT, h = H - TOP - BOTTOM;
    const x = t => LEFT + w * (t - from) / (to - from);
    const y = v => TOP + h - h * v / top;
    for (let i = 0; i <= 6; ++i) {
      const t = from + (to - from) * i / 6;
      el(svg, 'text', {x: x(t), y: H - 10, 'text-anchor': i === 0 ? 'start' : i === 6 ? 'end' : 'middle'}, hhmm(t));
    }
    if (!minutes.length) return empty(svg);
    const points = [];
    let previous = 0;
    for (const m of minutes) {
      const t = m[0];
      if (previous && t > previous + 120000) points.push([previous + 60000, 0], [t - 60000, 0]);
      points.push([t, value(m)]);
      previous = t;
    }
    // A lone minute is still seen: drawn across its minute.
    if (points.length === 1) points.push([points[0][0] + 60000, points[0][1]]);
    const d = points.map((p, i) => (i ? 'L' : 'M') + x(p[0]).toFixed(1) + ',' + y(p[1]).toFixed(1)).join('');
    el(svg, 'path', {d: d, class: 'series', 'data-points': points.length});
  }

  function histogram(svg, minutes) {
    clear(svg);
    const totals = [];
    for (const m of minutes) m[4].forEach((n, i) => { totals[i] = (totals[i] || 0) + n; });
    const buckets = totals.length || 16;
    const top = roundTop(Math.max(1, ...totals.map(n => n || 0)));
    yAxis(svg, top);
    const w = W - LEFT - RIGHT, h = H - TOP - BOTTOM, step = w / buckets;
    for (let i = 0; i < buckets; ++i) {
      // Strongest on the right, as full scale is 0 dBFS.
      const at = LEFT + w - step * (i + 1);
      const label = i === buckets - 1 ? '<' + (-BUCKET_DB * i) : String(-BUCKET_DB * (i + 1));
      el(svg, 'text', {x: at + step / 2, y: H - 10, 'text-anchor': 'middle'}, label);
      const n = totals[i] || 0;
      if (!n) continue;
      const bh = h * n / top;
      const bar = el(svg, 'rect', {x: at + 1, y: TOP + h - bh, width: step - 2, height: bh, class: 'bar'});
      el(bar, 'title', {}, n + ' messages');
    }
    if (!totals.some(n => n > 0)) empty(svg);
  }

  // A closed line per altitude band through the farthest range of each
  // bearing sector heard, a sector not heard at the centre; north up.
  function polar(svg, coverage) {
    clear(svg);
    const cx = W / 2, cy = H / 2 + 2, r = H / 2 - 18;
    let farthest = 0;
    const bands = new Map();
    for (const [bearing, band, km] of coverage) {
      farthest = Math.max(farthest, km);
      if (!bands.has(band)) bands.set(band, new Map());
      bands.get(band).set(Math.floor(bearing / SECTOR_DEG), km);
    }
    let top = 50;
    while (top < farthest) top += top < 200 ? 50 : 100;
    for (let i = 1; i <= 4; ++i) {
      // The range labels between the bearings' labels, clear of them.
      const a = 67.5 * Math.PI / 180, rr = r * i / 4;
      el(svg, 'circle', {cx: cx, cy: cy, r: rr, class: i === 4 ? 'axis' : 'grid'});
      el(svg, 'text', {x: cx + rr * Math.sin(a) + 2, y: cy - rr * Math.cos(a) - 2}, (top * i / 4).toFixed(0));
    }
    for (let deg = 0; deg < 360; deg += 45) {
      const a = deg * Math.PI / 180;
      el(svg, 'line', {x1: cx, y1: cy, x2: cx + r * Math.sin(a), y2: cy - r * Math.cos(a), class: 'grid'});
      el(svg, 'text', {x: cx + (r + 9) * Math.sin(a), y: cy - (r + 9) * Math.cos(a) + 4, 'text-anchor': 'middle'},
         String(deg));
    }
    if (!bands.size) return empty(svg);
    let legend = 0;
    for (const band of [...bands.keys()].sort()) {
      const sectors = bands.get(band);
      const points = [];
      for (let deg = 0; deg < 360; ++deg) {
        const km = sectors.get(Math.floor(deg / SECTOR_DEG)) || 0;
        const a = deg * Math.PI / 180, rr = r * km / top;
        points.push((points.length ? 'L' : 'M') + (cx + rr * Math.sin(a)).toFixed(1) + ',' + (cy - rr * Math.cos(a)).toFixed(1));
      }
      const [name, colour] = BANDS[band] || ['band ' + band, '#555'];
      el(svg, 'path', {d: points.join('') + 'Z', fill: 'none', stroke: colour, 'stroke-width': 2, class: 'outline',
                       'data-band': band, 'data-sectors': sectors.size});
      el(svg, 'rect', {x: 8, y: 8 + legend * 16, width: 10, height: 10, fill: colour});
      el(svg, 'text', {x: 22, y: 17 + legend * 16}, name);
      ++legend;
    }
  }

  const status = document.getElementById('status');

  function draw(stats, from, to) {
    const minutes = stats.minutes || [], coverage = stats.coverage || [];
    timeSeries(document.getElementById('rate'), minutes, m => m[1] / 60, from, to);
    timeSeries(document.getElementById('aircraft'), minutes, m => m[2], from, to);
    histogram(document.getElementById('signal'), minutes);
    polar(document.getElementById('coverage'), coverage);
    status.textContent = minutes.length || coverage.length
      ? minutes.length + (minutes.length === 1 ? ' minute' : ' minutes') + ' recorded in the last 24 hours; ' + coverage.length + ' coverage cells.'
      : 'Nothing recorded in the last 24 hours.';
  }

  function refresh() {
    const to = Date.now(), since = to - DAY_MS;
    status.textContent = 'Reading the history…';
    fetch('api/history/stats?since=' + since + '&until=' + to)
      .then(r => r.json().then(body => ({ok: r.ok, body: body})))
      .then(({ok, body}) => {
        if (!ok) throw new Error(body.error || 'the server did not answer');
        // The time lines start where the recording does, so that a store of
        // a few minutes is not a sliver at the right edge; at most a day back.
        const minutes = body.minutes || [];
        const first = minutes.length ? minutes[0][0] : since;
        // The minute under way ends a little after now.
        const end = minutes.length ? Math.max(to, minutes[minutes.length - 1][0] + 60000) : to;
        draw(body, Math.max(since, Math.min(first, end - 600000)), end);
        window.aerovaneStats.data = body;
        window.aerovaneStats.drawn += 1;
      })
      .catch(e => { status.textContent = 'No statistics: ' + e.message; });
  }

  window.aerovaneStats = {refresh: refresh, drawn: 0};
  document.getElementById('refresh').addEventListener('click', refresh);
  refresh();
})();
