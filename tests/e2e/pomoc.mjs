// Shared pieces of the browser tests: chromium through playwright-core, a Kalmo process in a
// folder of its own, and a few steps every signed-in test needs.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const KOREN = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const REZULTATI = path.join(KOREN, 'test-results');

// A chromium of its own for each test file: fresh profile, nothing shared between files.
export async function pokreniPregledac() {
  const profil = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmo-chromium-'));
  const kontekst = await chromium.launchPersistentContext(profil, {
    executablePath: process.env.KALMO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
    viewport: { width: 1280, height: 800 },
    locale: 'sr-Latn-RS',
  });
  return {
    kontekst,
    async zatvori() {
      await kontekst.close();
      fs.rmSync(profil, { recursive: true, force: true });
    },
  };
}

export function slobodanPort() {
  return new Promise((resi, odbij) => {
    const s = net.createServer();
    s.unref();
    s.on('error', odbij);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resi(port));
    });
  });
}

// Starts the program named by KALMO_BINARNI in a temporary folder whose kalmo.env holds a free
// port, and waits for its "Kalmo pokrenut" line. `okruzenje` adds variables (KALMO_ENV, …).
// Development mode serves web/static from the working folder, as when run from the project:
// `saStatikom` puts a copy of the project's static files there.
export async function pokreniKalmo(okruzenje = {}, { saStatikom = false } = {}) {
  const binarni = process.env.KALMO_BINARNI;
  if (!binarni) throw new Error('KALMO_BINARNI nije postavljen (putanja do programa kalmo)');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmo-e2e-'));
  const port = await slobodanPort();
  fs.writeFileSync(path.join(folder, 'kalmo.env'), `KALMO_PORT=${port}\n`, { mode: 0o600 });
  if (saStatikom) {
    const izvor = path.join(KOREN, 'web', 'static');
    fs.cpSync(izvor, path.join(folder, 'web', 'static'), {
      recursive: true,
      filter: (p) => path.relative(izvor, p).split(path.sep)[0] !== 'uploads',
    });
  }

  const env = { PATH: process.env.PATH, TZ: process.env.TZ || 'Europe/Belgrade', ASAN_OPTIONS: 'detect_leaks=0', ...okruzenje };
  const proces = spawn(binarni, [], { cwd: folder, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let izlaz = '';
  const pokrenut = new Promise((resi, odbij) => {
    const rok = setTimeout(() => odbij(new Error('Kalmo se nije pokrenuo za 30 s:\n' + izlaz)), 30000);
    const citaj = (deo) => {
      izlaz += deo.toString();
      if (izlaz.includes('Kalmo pokrenut')) {
        clearTimeout(rok);
        resi();
      }
    };
    proces.stdout.on('data', citaj);
    proces.stderr.on('data', citaj);
    proces.on('exit', (kod) => {
      clearTimeout(rok);
      odbij(new Error(`Kalmo je izašao (${kod}) pre pokretanja:\n${izlaz}`));
    });
  });
  await pokrenut;
  return {
    adresa: `http://127.0.0.1:${port}`,
    folder,
    izlaz: () => izlaz,
    async zaustavi() {
      if (proces.exitCode === null) {
        const kraj = new Promise((resi) => proces.once('exit', resi));
        proces.kill('SIGKILL');
        await kraj;
      }
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Keeps a picture of the page under test-results/ (not committed) for a person to look at.
export async function snimak(stranica, ime) {
  fs.mkdirSync(REZULTATI, { recursive: true });
  // Entrances and transitions finish first, so the picture shows the page at rest.
  await stranica.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
    .map((a) => a.finished.catch(() => {}))));
  await stranica.screenshot({ path: path.join(REZULTATI, `${ime}.png`), fullPage: true });
}

// The first administrator of an empty database, through the page a person would use.
export async function napraviPrvogAdmina(stranica, adresa, ime, lozinka) {
  await stranica.goto(`${adresa}/prijava`);
  await stranica.waitForURL(/\/setup$/);
  await stranica.fill('#korisnicko_ime', ime);
  await stranica.fill('#lozinka', lozinka);
  await stranica.fill('#lozinka_potvrda', lozinka);
  await stranica.click('button[type="submit"]');
  await stranica.waitForURL(/\/prijava\?sacuvano=1$/);
}

export async function prijavi(stranica, adresa, ime, lozinka) {
  await stranica.goto(`${adresa}/prijava`);
  await stranica.fill('#korisnicko_ime', ime);
  await stranica.fill('#lozinka', lozinka);
  await stranica.click('button[type="submit"]');
  await stranica.waitForURL(/\/dashboard$/);
}

// bcrypt ("$2b$", cost 12, as Kalmo stores them) of LOZINKA_TEST, computed once: users other than
// the first administrator are written straight into the database, since no page makes them yet.
export const LOZINKA_TEST = 'radnik-lozinka-1';
export const HES_TEST = '$2b$12$VMn4nfLLUjolilbpnWpYoOYB0j6wwzOSRknQtIVS4PQvHQkXiQEfG';

// Runs SQL on the database of a running Kalmo with Debian's sqlite3 tool and returns its output.
// Only constant statements of the tests go through here.
export function sqlite(kalmo, sql) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(kalmo.folder, 'kalmo.db'), sql],
    { encoding: 'utf8' }).trim();
}

export function dodajKorisnika(kalmo, ime, uloga) {
  if (!/^[a-z0-9_]+$/.test(ime) || !/^[a-z]+$/.test(uloga)) throw new Error(`neočekivano ime ili uloga: ${ime} ${uloga}`);
  sqlite(kalmo, `INSERT INTO korisnici (korisnicko_ime, lozinka_hash, uloga, aktivan) VALUES ('${ime}', '${HES_TEST}', '${uloga}', 1);`);
}

// Collects what would show in the browser's console as a fault: script errors, failed loads,
// refusals by the content security policy. Check it with assert.deepEqual(greske, []).
export function pratiGreske(stranica) {
  const greske = [];
  stranica.on('pageerror', (g) => greske.push(`pageerror: ${g.message}`));
  stranica.on('console', (p) => { if (p.type() === 'error') greske.push(`console: ${p.text()}`); });
  stranica.on('requestfailed', (z) => greske.push(`requestfailed: ${z.url()} ${z.failure()?.errorText}`));
  return greske;
}
