// The first-run setup page, as the operator sees it: a fresh folder without kalmo.env, the
// program started in development mode, the page opened from the banner's address.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, it } from 'node:test';
import { pokreniPregledac, slobodanPort, snimak } from './pomoc.mjs';

let pregledac;
let proces;
let folder;
let izlaz = '';
let kraj;

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmo-e2e-setup-'));
  proces = spawn(process.env.KALMO_BINARNI, [], {
    cwd: folder,
    env: { PATH: process.env.PATH, ASAN_OPTIONS: 'detect_leaks=0' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  kraj = new Promise((resi) => proces.once('exit', (kod) => resi(kod)));
  await new Promise((resi, odbij) => {
    const rok = setTimeout(() => odbij(new Error('nema banera za 30 s:\n' + izlaz)), 30000);
    const citaj = (deo) => {
      izlaz += deo.toString();
      if (izlaz.includes('╝')) {
        clearTimeout(rok);
        resi();
      }
    };
    proces.stdout.on('data', citaj);
    proces.stderr.on('data', citaj);
  });
  pregledac = await pokreniPregledac();
});

after(async () => {
  if (proces.exitCode === null) proces.kill('SIGKILL');
  await pregledac?.zatvori();
  fs.rmSync(folder, { recursive: true, force: true });
});

it('bira port, odbija neispravne i zauzete, upisuje kalmo.env i završava', async () => {
  const port = Number(/http:\/\/localhost:(\d+)\/setup/.exec(izlaz)[1]);
  const stranica = await pregledac.kontekst.newPage();
  const upozorenja = [];
  stranica.on('dialog', async (d) => {
    upozorenja.push(d.message());
    await d.accept();
  });
  await stranica.goto(`http://127.0.0.1:${port}/setup`);
  assert.equal(await stranica.title(), 'Kalmo — Konfiguracija');
  assert.equal(await stranica.locator('h1').textContent(), 'Kalmo');
  await stranica.getByText('Početna konfiguracija').waitFor();

  // Four candidates; the setup server's own port is shown busy and cannot be chosen.
  const stavke = stranica.locator('.port');
  assert.equal(await stavke.count(), 4);
  const svoj = stranica.locator(`.port[data-port="${port}"]`);
  assert.match(await svoj.textContent(), new RegExp(`Port ${port}.*✗ zauzet`));
  assert.equal(await svoj.isDisabled(), true);
  // The first free one is chosen from the start; a click chooses another.
  const slobodni = stranica.locator('.port.slobodan');
  if ((await slobodni.count()) > 0) {
    assert.match(await slobodni.first().getAttribute('class'), /izabran/);
    assert.match(await slobodni.first().textContent(), /✓ slobodan/);
  }
  if ((await slobodni.count()) > 1) {
    await slobodni.nth(1).click();
    assert.match(await slobodni.nth(1).getAttribute('class'), /izabran/);
    assert.doesNotMatch(await slobodni.first().getAttribute('class'), /izabran/);
  }
  await snimak(stranica, 'setup');

  const dugme = stranica.getByRole('button', { name: 'Potvrdi i pokreni' });
  const polje = stranica.locator('#drugi-port');
  await polje.fill('80');
  await dugme.click();
  for (let i = 0; i < 50 && upozorenja.length < 1; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(upozorenja, ['Port mora biti između 1024 i 65535.']);

  await polje.fill(String(port));
  await dugme.click();
  for (let i = 0; i < 50 && upozorenja.length < 2; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(upozorenja[1], `Port ${port} je zauzet. Molimo izaberite drugi.`);
  assert.equal(fs.existsSync(path.join(folder, 'kalmo.env')), false);

  const izabrani = await slobodanPort();
  await polje.fill(String(izabrani));
  await dugme.click();
  await stranica.getByText('Kalmo je konfigurisan! Možete zatvoriti ovaj prozor.').waitFor();
  assert.equal(await dugme.isDisabled(), true);
  await snimak(stranica, 'setup-potvrdjen');

  assert.equal(await kraj, 0);
  assert.equal(fs.readFileSync(path.join(folder, 'kalmo.env'), 'utf8'), `KALMO_PORT=${izabrani}\n`);
  assert.equal(fs.statSync(path.join(folder, 'kalmo.env')).mode & 0o777, 0o600);
  assert.equal(upozorenja.length, 2);
});
