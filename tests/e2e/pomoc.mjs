// Shared pieces of the browser tests: chromium through playwright-core, a Kalmo process in a
// folder of its own, and a few steps every signed-in test needs.

import { spawn } from 'node:child_process';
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
export async function pokreniKalmo(okruzenje = {}) {
  const binarni = process.env.KALMO_BINARNI;
  if (!binarni) throw new Error('KALMO_BINARNI nije postavljen (putanja do programa kalmo)');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmo-e2e-'));
  const port = await slobodanPort();
  fs.writeFileSync(path.join(folder, 'kalmo.env'), `KALMO_PORT=${port}\n`, { mode: 0o600 });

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
