// What the template engine's escaping means in a real browser. bekstvo/izlaz.html is the engine's
// output for bekstvo/sablon.html with hostile values from bekstvo/podaci.json (the C++ test
// StranaZaPregledac keeps it exact). Here chromium opens it: no value may run script, and a person
// must see each value exactly as it was, as text.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { KOREN, pokreniPregledac } from './pomoc.mjs';

const FOLDER = path.join(KOREN, 'tests', 'e2e', 'bekstvo');
const PODACI = JSON.parse(fs.readFileSync(path.join(FOLDER, 'podaci.json'), 'utf8'));

describe('bekstvo u pregledaču', () => {
  let server, adresa, pregledac, stranica;
  let dijalozi = [];

  before(async () => {
    const html = fs.readFileSync(path.join(FOLDER, 'izlaz.html'));
    server = http.createServer((req, res) => {
      if (req.url === '/strana') {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(html);
        return;
      }
      res.writeHead(404);
      res.end();
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    adresa = `http://127.0.0.1:${server.address().port}`;
    pregledac = await pokreniPregledac();
  });

  after(async () => {
    await pregledac?.zatvori();
    await new Promise((r) => server.close(r));
  });

  beforeEach(async () => {
    dijalozi = [];
    stranica = await pregledac.kontekst.newPage();
    // Every hostile value tries alert(); any dialog at all means a value ran as script.
    stranica.on('dialog', async (d) => {
      dijalozi.push(d.message());
      await d.dismiss();
    });
    await stranica.goto(`${adresa}/strana`);
  });

  it('ne izvršava ništa iz podataka i ne dodaje elemente', async () => {
    await stranica.focus('#polje');
    await stranica.hover('#tekst');
    assert.deepEqual(dijalozi, []);
    assert.equal(await stranica.locator('script').count(), 1);
    assert.equal(await stranica.locator('img').count(), 0);
    assert.equal(await stranica.locator('input[autofocus], [onfocus], [onerror]').count(), 0);
  });

  it('prikazuje svaku vrednost tačno kao tekst', async () => {
    assert.equal(await stranica.title(), PODACI.naslov);
    assert.equal(await stranica.textContent('#tekst'), PODACI.tekst);
    assert.equal(await stranica.inputValue('#polje'), PODACI.atribut);
    assert.equal(await stranica.inputValue('#polje2'), PODACI.atribut);
    assert.equal(await stranica.inputValue('#oblast'), PODACI.naslov);
  });

  it('vrednosti u skripti stižu kao podaci, nepromenjene', async () => {
    assert.deepEqual(await stranica.evaluate(() => window.podaci), PODACI.podaci);
    assert.equal(await stranica.evaluate(() => window.niska), PODACI.niska);
    assert.equal(await stranica.evaluate(() => window.niska2), PODACI.niska);
    await stranica.click('#dugme');
    assert.equal(await stranica.evaluate(() => window.kliknuto), PODACI.klik);
    assert.deepEqual(dijalozi, []);
  });

  it('veze sa tuđom šemom ne vode nikuda, a obične zadržavaju vrednost', async () => {
    for (const id of ['#veza', '#veza2']) {
      assert.equal(await stranica.getAttribute(id, 'href'), 'about:invalid#nebezbedno');
    }
    const putanja = new URL(await stranica.evaluate(() => document.querySelector('#putanja').href));
    assert.equal(putanja.origin, adresa);
    assert.equal(decodeURIComponent(putanja.pathname), `/magacin/${PODACI.tekst}`);
    assert.equal(putanja.searchParams.get('q'), PODACI.atribut);
    // A click leads nowhere the browser will go; what matters is that nothing ran.
    for (const id of ['#veza', '#veza2']) {
      await stranica.goto(`${adresa}/strana`);
      await stranica.click(id, { noWaitAfter: true });
      await stranica.waitForTimeout(200);
      assert.ok(!stranica.url().startsWith('javascript:'), stranica.url());
    }
    assert.deepEqual(dijalozi, []);
  });

  it('stil ne prima ništa osim obične vrednosti', async () => {
    const stil = await stranica.evaluate(() => {
      const s = (id) => getComputedStyle(document.getElementById(id));
      const obican = getComputedStyle(document.body).color;
      return {
        boja: s('stil').color, boja2: s('stil2').color, obican,
        pozadina: s('stil').backgroundImage, pozadina2: s('stil2').backgroundImage,
      };
    });
    assert.equal(stil.boja, stil.obican);
    assert.equal(stil.boja2, stil.obican);
    assert.equal(stil.pozadina, 'none');
    assert.match(stil.pozadina2, /^(none|url\("about:invalid#nebezbedno"\))$/);
    assert.deepEqual(dijalozi, []);
  });
});
