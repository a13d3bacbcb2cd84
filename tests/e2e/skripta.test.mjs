// The browser script on its own, against a small stand-in server that answers the way Kalmo's
// handlers do (303 with "sacuvano", 403 plain text, a form shown again with status 200, a
// one-shot message used up by the first page that renders it). It pins the contract between
// kalmo.js and the server, also for what the real pages have none of yet: forms that save in
// place, confirmation dialogs.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { KOREN, pokreniPregledac, pratiGreske, snimak } from './pomoc.mjs';

const TOKEN = 'test-token-abc';

const escHtml = (t) => t.replace(/[&<>"']/g, (z) => `&#${z.charCodeAt(0)};`);

function strana({ naslov = 'Strana', telo = '', flash = null } = {}) {
  return `<!DOCTYPE html>
<html lang="sr-Latn"><head><meta charset="utf-8">
<meta name="csrf-token" content="${TOKEN}">
<title>${naslov}</title>
<link rel="stylesheet" href="/static/css/teme/tamna.css">
<link rel="stylesheet" href="/static/css/main.css">
<script src="/static/js/kalmo-rano.js"></script>
<script src="/static/js/kalmo.js" defer></script>
<script src="/static/js/alpine.csp.min.js" defer></script>
<script src="/static/js/htmx.min.js" defer></script>
</head><body>
<aside class="sidebar" id="sidebar">
  <div class="sidebar-zaglavlje"><button type="button" class="sidebar-dugme" data-sidebar-dugme aria-label="Meni">≡</button></div>
  <nav class="sidebar-meni">
    <a class="meni-stavka" href="/strana"><span class="meni-tekst">Strana</span></a>
    <div class="meni-grupa otvorena" id="grupa-a" x-data="sidebarProfil" :class="{ otvorena: otvoreno }">
      <button type="button" class="meni-stavka meni-grupa-dugme" id="dugme-a" @click="prebaci"><span class="meni-tekst">A</span></button>
      <div class="meni-podmeni"><a class="meni-stavka" href="/a/1">A1</a></div>
    </div>
    <div class="meni-grupa" id="grupa-b" x-data="sidebarPodesavanja" :class="{ otvorena: otvoreno }">
      <button type="button" class="meni-stavka meni-grupa-dugme" id="dugme-b" @click="prebaci"><span class="meni-tekst">B</span></button>
      <div class="meni-podmeni"><a class="meni-stavka" href="/b/1">B1</a></div>
    </div>
  </nav>
</aside>
<div class="sidebar-prekrivac" data-sidebar-prekrivac></div>
<div class="app-glavni">
<header class="topbar"><button type="button" class="topbar-meni" data-topbar-meni aria-label="Meni">≡</button>
  <h1 class="topbar-naslov">${naslov}</h1></header>
<main class="sadrzaj">
${flash ? `<div class="flash flash-greska" data-flash data-jednokratna="greska"><span class="flash-tekst" data-jednokratna-tekst>${flash}</span><button type="button" data-flash-zatvori>×</button></div>` : ''}
${telo}
</main></div>
</body></html>`;
}

const FORME = `
<form method="post" action="/sacuvaj" id="f-isto"><input name="ime" value="Pera"><button id="d-isto">Sačuvaj</button></form>
<form method="post" action="/drugde" id="f-drugde"><input name="ime" value="Mika"><button id="d-drugde">Sačuvaj</button></form>
<form method="post" action="/odbij" id="f-odbij"><input name="ime" id="ime-odbij" value=""><button id="d-odbij">Sačuvaj</button></form>
<form method="post" action="/ponovo" id="f-ponovo"><input name="ime" id="ime-ponovo" value=""><button id="d-ponovo">Sačuvaj</button></form>
<form method="post" action="/flash" id="f-flash"><button id="d-flash">Sačuvaj</button></form>
<form method="post" action="/sacuvaj" id="f-izgled"><input name="lokalna_animacija" value="bez"><input name="lokalni_hover" value="zoom">
  <input name="lokalna_pozadina_opacity" value="0"><button id="d-izgled">Sačuvaj</button></form>
<form method="post" action="/pun" id="f-pun" data-full-reload><button id="d-pun">Sačuvaj</button></form>
<form method="get" action="/trazi" id="f-get"><input name="q"></form>
<form method="post" action="/obrisi" id="f-brisi"><button id="d-brisi" data-potvrda="Obrisati artikal <b>X</b>?">Obriši</button></form>
<a href="/obrisano" id="veza-brisi" data-potvrda="Obrisati vezu?">Obriši vezom</a>
<input type="range" class="klizac" id="klizac" min="0" max="80" value="20">
<input type="range" class="klizac" id="klizac-bez-max" value="30">
<div class="poruka-uspeh" id="poruka">Podešavanja su sačuvana.</div>`;

describe('kalmo.js', () => {
  let server, adresa, pregledac, stranica;
  let zahtevi = [];
  let flashNaCekanju = null;

  before(async () => {
    server = http.createServer((req, res) => {
      let telo = '';
      req.on('data', (d) => { telo += d; });
      req.on('end', () => {
        const url = new URL(req.url, 'http://x');
        zahtevi.push({ metoda: req.method, put: url.pathname, telo: new URLSearchParams(telo) });
        const html = (s, status = 200) => { res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8' }); res.end(s); };
        const preusmeri = (gde) => { res.writeHead(303, { Location: gde }); res.end(); };
        if (url.pathname.startsWith('/static/')) {
          const fajl = path.join(KOREN, 'web', url.pathname);
          if (!fs.existsSync(fajl)) { res.writeHead(404); res.end(); return; }
          const vrsta = fajl.endsWith('.js') ? 'text/javascript' : fajl.endsWith('.css') ? 'text/css' : 'application/octet-stream';
          res.writeHead(200, { 'Content-Type': vrsta });
          res.end(fs.readFileSync(fajl));
          return;
        }
        if (req.method === 'POST' && new URLSearchParams(telo).get('_csrf') !== TOKEN) {
          res.writeHead(403, { 'Content-Type': 'text/plain; charset=utf-8' });
          res.end('Neispravan sigurnosni token. Osvežite stranicu i pokušajte ponovo.');
          return;
        }
        switch (`${req.method} ${url.pathname}`) {
          case 'GET /strana': return html(strana({ telo: FORME }));
          case 'GET /lista': {
            const f = flashNaCekanju;
            flashNaCekanju = null;
            return html(strana({ naslov: 'Lista', telo: '<p id="lista">Lista</p>', flash: f }));
          }
          case 'POST /sacuvaj': return preusmeri('/strana?sacuvano=1');
          case 'POST /drugde': return preusmeri('/lista?strana=2&sacuvano=1');
          case 'POST /odbij':
            res.writeHead(403, { 'Content-Type': 'text/plain; charset=utf-8' });
            return res.end('Nemate dozvolu za ovu akciju.');
          case 'POST /ponovo': {
            // A form shown again with its error and with what was typed, as a handler does.
            const ime = new URLSearchParams(telo).get('ime') ?? '';
            return html(strana({ naslov: 'Greška forme', telo: `<p id="greska-forme">Ime je obavezno.</p>
<form method="post" action="/ponovo-sacuvaj" id="f-opet"><input name="ime" id="ime-opet" value="${escHtml(ime)}"><button id="d-opet">Sačuvaj</button></form>
<button type="button" id="hx" hx-get="/deo" hx-target="#hx-cilj">Učitaj</button><div id="hx-cilj"></div>` }));
          }
          case 'GET /ponovo': return html(strana({ naslov: 'Forma' }));
          case 'GET /deo': return html('<p id="hx-deo">Deo strane</p>');
          case 'POST /ponovo-sacuvaj': return preusmeri('/ponovo?sacuvano=1');
          case 'POST /flash':
            flashNaCekanju = 'Greška pri čuvanju. Pokušajte ponovo.';
            return preusmeri('/lista');
          case 'POST /pun': return preusmeri('/strana?sacuvano=1');
          case 'POST /obrisi': return preusmeri('/lista');
          case 'GET /obrisano': return html(strana({ naslov: 'Obrisano', telo: '<p id="obrisano">ok</p>' }));
          default: res.writeHead(404); return res.end();
        }
      });
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    adresa = `http://127.0.0.1:${server.address().port}`;
    pregledac = await pokreniPregledac();
  });

  after(async () => {
    await pregledac?.zatvori();
    server?.close();
  });

  beforeEach(async () => {
    if (stranica) await stranica.close();
    stranica = await pregledac.kontekst.newPage();
    await stranica.goto(`${adresa}/strana`);
    // A marker that survives only while the document is not replaced.
    await stranica.evaluate(() => { window.ostaje = true; });
    zahtevi = [];
  });

  const poslednjiPost = () => zahtevi.filter((z) => z.metoda === 'POST').at(-1);
  const toastovi = () => stranica.locator('.toast .toast-tekst').allTextContents();

  it('gives POST forms the _csrf field and leaves GET forms alone', async () => {
    const polja = await stranica.evaluate(() => [...document.forms].map((f) => [f.id, f.elements.namedItem('_csrf')?.value ?? null]));
    for (const [id, vrednost] of polja) {
      assert.equal(vrednost, id === 'f-get' ? null : TOKEN, id);
    }
  });

  it('stays on the page and says "Sačuvano" when the save comes back to it', async () => {
    await stranica.click('#d-isto');
    await stranica.locator('.toast', { hasText: 'Sačuvano' }).waitFor();
    assert.equal(await stranica.evaluate(() => window.ostaje), true);
    assert.equal(new URL(stranica.url()).search, '');
    assert.equal(await stranica.isDisabled('#d-isto'), false);
    const post = poslednjiPost();
    assert.equal(post.put, '/sacuvaj');
    assert.equal(post.telo.get('ime'), 'Pera');
    assert.equal(post.telo.get('_csrf'), TOKEN);
  });

  it('follows a save to another page, which then shows "Sačuvano" once and cleans its address', async () => {
    await stranica.click('#d-drugde');
    await stranica.waitForURL(`${adresa}/lista?strana=2`);
    await stranica.locator('.toast', { hasText: 'Sačuvano' }).waitFor();
    await stranica.reload();
    await stranica.locator('#lista').waitFor();
    assert.deepEqual(await toastovi(), []);
  });

  it('shows a refusal as an error toast and keeps what was typed', async () => {
    await stranica.fill('#ime-odbij', 'uneto');
    await stranica.click('#d-odbij');
    const toast = stranica.locator('.toast.toast-greska');
    await toast.waitFor();
    assert.equal(await toast.locator('.toast-tekst').textContent(), 'Nemate dozvolu za ovu akciju.');
    assert.equal(await stranica.evaluate(() => window.ostaje), true);
    assert.equal(await stranica.inputValue('#ime-odbij'), 'uneto');
    assert.equal(await stranica.isDisabled('#d-odbij'), false);
  });

  it('shows the page the server answered with, posting only once, and that page works', async () => {
    const greske = pratiGreske(stranica);
    await stranica.fill('#ime-ponovo', 'Žika <b>');
    await stranica.click('#d-ponovo');
    await stranica.locator('#greska-forme').waitFor();
    assert.deepEqual(zahtevi.filter((z) => z.metoda === 'POST').map((z) => z.put), ['/ponovo']);
    assert.equal(stranica.url(), `${adresa}/ponovo`);
    assert.equal(await stranica.title(), 'Greška forme');
    assert.equal(await stranica.locator('#f-isto').count(), 0);
    assert.equal(await stranica.inputValue('#ime-opet'), 'Žika <b>');

    // The received page runs its scripts afresh, once: its form has the token and saves in
    // place with a single post and a single toast; its sidebar group opens on one click; htmx
    // loads a part of it.
    assert.equal(await stranica.evaluate(() => document.forms['f-opet'].elements.namedItem('_csrf')?.value), TOKEN);
    await stranica.click('#dugme-b');
    assert.deepEqual(await stranica.evaluate(() => [...document.querySelectorAll('.meni-grupa.otvorena')].map((g) => g.id)), ['grupa-b']);
    await stranica.click('#d-opet');
    await stranica.locator('.toast', { hasText: 'Sačuvano' }).waitFor();
    await stranica.waitForTimeout(300);
    assert.deepEqual(zahtevi.filter((z) => z.metoda === 'POST').map((z) => z.put), ['/ponovo', '/ponovo-sacuvaj']);
    assert.deepEqual(await toastovi(), ['Sačuvano']);
    assert.equal(stranica.url(), `${adresa}/ponovo`);
    await stranica.click('#hx');
    await stranica.locator('#hx-cilj #hx-deo').waitFor();
    assert.deepEqual(greske, []);
  });

  it('carries a one-shot message over when following the redirect used it up', async () => {
    await stranica.click('#d-flash');
    await stranica.waitForURL(`${adresa}/lista`);
    await stranica.locator('.toast.toast-greska', { hasText: 'Greška pri čuvanju. Pokušajte ponovo.' }).waitFor();
  });

  it('applies the look saved in place without a reload', async () => {
    await stranica.click('#d-izgled');
    await stranica.locator('.toast', { hasText: 'Sačuvano' }).waitFor();
    const izgled = await stranica.evaluate(() => ({
      animacija: document.body.dataset.animacija,
      hover: document.body.dataset.hover,
      tama: document.body.style.getPropertyValue('--pozadina-opacity'),
      ostaje: window.ostaje,
    }));
    assert.deepEqual(izgled, { animacija: 'bez', hover: 'zoom', tama: '0', ostaje: true });
  });

  it('submits data-full-reload forms the ordinary way', async () => {
    await stranica.click('#d-pun');
    await stranica.waitForURL(`${adresa}/strana`);
    await stranica.locator('.toast', { hasText: 'Sačuvano' }).waitFor();
    assert.equal(await stranica.evaluate(() => window.ostaje), undefined);
  });

  describe('confirmation', () => {
    const otkazivanja = [
      ['Odustani', (s) => s.click('.modal button:has-text("Odustani")')],
      ['Escape', (s) => s.keyboard.press('Escape')],
      ['backdrop', (s) => s.mouse.click(5, 5)],
    ];
    for (const [kako, otkazi] of otkazivanja) {
      it(`cancels with ${kako} and sends nothing`, async () => {
        await stranica.click('#d-brisi');
        await stranica.locator('.modal').waitFor();
        await otkazi(stranica);
        await stranica.locator('.modal-pozadina').waitFor({ state: 'detached' });
        await stranica.waitForTimeout(200);
        assert.equal(zahtevi.filter((z) => z.metoda === 'POST').length, 0);
      });
    }

    it('shows the question as text and submits the form on Potvrdi', async () => {
      await stranica.click('#d-brisi');
      const modal = stranica.locator('.modal');
      await modal.waitFor();
      assert.equal(await modal.locator('.modal-tekst').textContent(), 'Obrisati artikal <b>X</b>?');
      assert.equal(await modal.locator('b').count(), 0);
      await snimak(stranica, 'skripta-potvrda');
      await modal.locator('button', { hasText: 'Potvrdi' }).click();
      await stranica.waitForURL(`${adresa}/lista`);
      assert.equal(poslednjiPost().put, '/obrisi');
    });

    it('follows a link on Potvrdi', async () => {
      await stranica.click('#veza-brisi');
      await stranica.locator('.modal button', { hasText: 'Potvrdi' }).click();
      await stranica.locator('#obrisano').waitFor();
    });
  });

  it('turns .poruka-uspeh into a toast and writes toasts as plain text', async () => {
    assert.equal(await stranica.isVisible('#poruka'), false);
    assert.ok((await toastovi()).includes('Podešavanja su sačuvana.'));
    await stranica.evaluate(() => window.kalmoToast('<img src=x onerror="window.provaljeno=1">', 'greska'));
    const poslednji = stranica.locator('.toast').last();
    assert.equal(await poslednji.getAttribute('class'), 'toast toast-greska');
    assert.equal(await poslednji.locator('img').count(), 0);
    assert.equal(await stranica.evaluate(() => window.provaljeno), undefined);
    await poslednji.click();
    await poslednji.waitFor({ state: 'detached' });
  });

  it('formats numbers the way the server formats money', async () => {
    const slucajevi = [
      [1234567.5, 2, '1.234.567,50'], [1234567.891, 2, '1.234.567,89'], [0.5, 2, '0,50'],
      [-1500, 2, '-1.500,00'], [999, 2, '999,00'], [-0.001, 2, '-0,00'],
      [1234.5, 0, '1.235'], [999.5, 0, '1.000'], [0, 2, '0,00'],
    ];
    const dobijeno = await stranica.evaluate((s) => s.map(([v, d]) => window.Kalmo.formatirajBroj(v, d)), slucajevi);
    assert.deepEqual(dobijeno, slucajevi.map((s) => s[2]));
  });

  it('fills range sliders up to their value', async () => {
    const procenat = (id) => stranica.evaluate((i) => document.getElementById(i).style.getPropertyValue('--klizac-procenat'), id);
    assert.equal(await procenat('klizac'), '25%');
    assert.equal(await procenat('klizac-bez-max'), '30%');
    await stranica.fill('#klizac', '80');
    assert.equal(await procenat('klizac'), '100%');
  });

  it('keeps one sidebar group open at a time', async () => {
    const otvorene = () => stranica.evaluate(() => [...document.querySelectorAll('.meni-grupa.otvorena')].map((g) => g.id));
    assert.deepEqual(await otvorene(), ['grupa-a']);
    await stranica.click('#dugme-b');
    assert.deepEqual(await otvorene(), ['grupa-b']);
    await stranica.click('#dugme-b');
    assert.deepEqual(await otvorene(), []);
  });

  it('remembers the collapsed sidebar across a reload', async () => {
    await stranica.click('[data-sidebar-dugme]');
    assert.equal(await stranica.evaluate(() => localStorage.getItem('sidebar-skupljen')), '1');
    await stranica.reload();
    assert.equal(await stranica.evaluate(() => document.documentElement.classList.contains('sidebar-skupljen')), true);
    const sirina = await stranica.evaluate(() => document.getElementById('sidebar').getBoundingClientRect().width);
    assert.ok(sirina < 100, `collapsed width ${sirina}`);
    await stranica.click('[data-sidebar-dugme]');
    assert.equal(await stranica.evaluate(() => localStorage.getItem('sidebar-skupljen')), '0');
  });

  it('slides the sidebar in on a phone and closes it from the overlay', async () => {
    await stranica.setViewportSize({ width: 390, height: 760 });
    // The slide is a transition: wait until it has settled on either side.
    const desnaIvica = (uslov) => stranica.waitForFunction(
      (u) => { const d = document.getElementById('sidebar').getBoundingClientRect().right; return u === 'skriven' ? d <= 0 : d >= 280; },
      uslov, { timeout: 5000 });
    await desnaIvica('skriven');
    await stranica.click('[data-topbar-meni]');
    await desnaIvica('otvoren');
    await snimak(stranica, 'skripta-telefon-meni');
    await stranica.mouse.click(380, 400);
    await desnaIvica('skriven');
  });
});
