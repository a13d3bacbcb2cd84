// The signed-in application as a person meets it: the real program on an empty database of its
// own per group, driven through chromium. Screenshots land in test-results/ for a person to look at.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  LOZINKA_TEST, dodajKorisnika, napraviPrvogAdmina, pokreniKalmo, pokreniPregledac, pratiGreske, prijavi,
  snimak, sqlite,
} from './pomoc.mjs';

const VLASNIK = 'vlasnik';
const LOZINKA_VLASNIKA = 'tajna-lozinka-9';

// A Kalmo and a chromium for one group, with the first superadmin already made when asked.
// Production mode, as a shop runs it: compiled-in pages and files over plain HTTP. Development
// mode reads the static files from its folder.
function okruzenje({ saVlasnikom = true, razvoj = false } = {}) {
  const o = {};
  before(async () => {
    o.kalmo = razvoj ? await pokreniKalmo({}, { saStatikom: true }) : await pokreniKalmo({ KALMO_ENV: 'production' });
    o.pregledac = await pokreniPregledac();
    if (saVlasnikom) {
      const s = await o.pregledac.kontekst.newPage();
      await napraviPrvogAdmina(s, o.kalmo.adresa, VLASNIK, LOZINKA_VLASNIKA);
      await s.close();
    }
  });
  after(async () => {
    await o.pregledac?.zatvori();
    await o.kalmo?.zaustavi();
  });
  return o;
}

// A fresh page with the browser's cookies cleared: nobody signed in, no CSRF cookie yet.
async function novaStranica(o, velicina) {
  await o.pregledac.kontekst.clearCookies();
  for (const s of o.pregledac.kontekst.pages()) await s.close();
  const s = await o.pregledac.kontekst.newPage();
  if (velicina) await s.setViewportSize(velicina);
  return s;
}

// What the sidebar shows at its top level, in order: entries, group buttons and section labels.
function stavkeMenija(s) {
  return s.evaluate(() => [...document.querySelectorAll('.sidebar-meni > *, .sidebar-podnozje > *')]
    .map((el) => (el.querySelector(':scope > .meni-tekst, :scope > button > .meni-tekst') ?? el).textContent.trim()));
}

function osvetljenost(boja) {
  const [r, g, b] = boja.match(/\d+(\.\d+)?/g).map(Number);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

describe('first start, sign-in and sign-out', () => {
  const o = okruzenje({ saVlasnikom: false });
  let s;
  let greske;

  it('sends an empty database to /setup, where the first superadmin is made', async () => {
    s = await novaStranica(o);
    greske = pratiGreske(s);
    await s.goto(`${o.kalmo.adresa}/prijava`);
    await s.waitForURL(/\/setup$/);
    assert.equal(await s.title(), 'Prvi administrator — Kalmo');
    await s.getByText('Dobrodošli. Kreirajte nalog superadmin korisnika koji će upravljati sistemom.').waitFor();
    await snimak(s, 'aplikacija-setup');

    // Too short a password is sent back with the rule, and nobody is made.
    await s.fill('#korisnicko_ime', VLASNIK);
    await s.fill('#lozinka', 'kratka');
    await s.fill('#lozinka_potvrda', 'kratka');
    await s.click('button[type="submit"]');
    await s.waitForURL(/\/setup\?greska=1$/);
    await s.getByText('lozinka najmanje 8').waitFor();
    assert.equal(sqlite(o.kalmo, 'SELECT COUNT(*) FROM korisnici;'), '0');

    await napraviPrvogAdmina(s, o.kalmo.adresa, VLASNIK, LOZINKA_VLASNIKA);
    await s.getByText('Nalog je kreiran. Možete se prijaviti.').waitFor();
    await snimak(s, 'aplikacija-prijava');
    assert.equal(sqlite(o.kalmo, "SELECT uloga FROM korisnici WHERE korisnicko_ime = 'vlasnik';"), 'superadmin');

    // The form is gone once somebody exists.
    await s.goto(`${o.kalmo.adresa}/setup`);
    await s.waitForURL(/\/prijava$/);
  });

  it('answers a wrong password and an unknown user alike', async () => {
    for (const [ime, lozinka] of [[VLASNIK, 'pogresna-lozinka'], ['niko', LOZINKA_VLASNIKA]]) {
      await s.goto(`${o.kalmo.adresa}/prijava`);
      await s.fill('#korisnicko_ime', ime);
      await s.fill('#lozinka', lozinka);
      await s.click('button[type="submit"]');
      await s.waitForURL(/\/prijava\?greska=1$/);
      const poruka = s.locator('.obavestenje-greska');
      assert.equal((await poruka.textContent()).trim(), 'Pogrešno korisničko ime ili lozinka.', ime);
    }
    await snimak(s, 'aplikacija-prijava-greska');
  });

  it('signs in to the dashboard inside the full layout', async () => {
    await prijavi(s, o.kalmo.adresa, VLASNIK, LOZINKA_VLASNIKA);
    assert.equal(await s.title(), 'Dashboard — Kalmo');
    assert.equal((await s.locator('.topbar-naslov').textContent()).trim(), 'Dashboard');
    await s.getByRole('heading', { name: `Dobro došli, ${VLASNIK}` }).waitFor();
    assert.equal(await s.locator('.sidebar').isVisible(), true);
    const aktivna = s.locator('.sidebar a.meni-stavka.aktivna');
    assert.equal(await aktivna.count(), 1);
    assert.equal(await aktivna.getAttribute('href'), '/dashboard');
    assert.equal((await s.locator('[data-avatar-dugme]').textContent()).trim(), 'vl');
    // Chromium keeps Secure cookies from 127.0.0.1, but a browser elsewhere on the shop's
    // network would drop them over plain HTTP: so the flags are checked as set.
    const kolacici = Object.fromEntries((await o.pregledac.kontekst.cookies()).map((c) => [c.name, c]));
    for (const ime of ['kalmo_sesija', 'kalmo_csrf']) {
      const { secure, httpOnly, sameSite } = kolacici[ime] ?? {};
      assert.deepEqual({ secure, httpOnly, sameSite }, { secure: false, httpOnly: true, sameSite: 'Strict' }, ime);
    }
    await snimak(s, 'aplikacija-dashboard-tamna');
  });

  it('opens the avatar menu under the avatar and closes it by a click elsewhere or Escape', async () => {
    const avatar = s.locator('[data-avatar-dugme]');
    const meni = s.locator('#avatar-meni');
    assert.equal(await meni.isVisible(), false);
    await avatar.click();
    await meni.waitFor();
    assert.equal(await avatar.getAttribute('aria-expanded'), 'true');
    assert.deepEqual(await meni.getByRole('menuitem').allTextContents().then((t) => t.map((x) => x.trim())), ['Moj profil', 'Odjava']);
    const a = await avatar.boundingBox();
    const m = await meni.boundingBox();
    assert.ok(Math.abs(m.y - (a.y + a.height + 8)) <= 1, `menu top ${m.y}, avatar bottom ${a.y + a.height}`);
    assert.ok(Math.abs(m.x + m.width - (a.x + a.width)) <= 1, 'menu right edge lines up with the avatar');
    await snimak(s, 'aplikacija-avatar-meni');

    await s.locator('.dobrodoslica').click();
    await meni.waitFor({ state: 'hidden' });
    assert.equal(await avatar.getAttribute('aria-expanded'), 'false');
    await avatar.click();
    await meni.waitFor();
    await s.keyboard.press('Escape');
    await meni.waitFor({ state: 'hidden' });
  });

  it('carries the CSRF token of the cookie, and the server takes the one the script adds', async () => {
    const csrf = (await o.pregledac.kontekst.cookies()).find((c) => c.name === 'kalmo_csrf');
    assert.equal(csrf?.value.length, 43);
    assert.equal(await s.getAttribute('meta[name="csrf-token"]', 'content'), csrf.value);
    // Every POST form of the layout (none in it so far) carries the token.
    const bezTokena = await s.evaluate(() => [...document.forms]
      .filter((f) => f.method === 'post' && f.elements.namedItem('_csrf')?.value !== document.querySelector('meta[name="csrf-token"]').content)
      .map((f) => f.outerHTML.slice(0, 80)));
    assert.deepEqual(bezTokena, []);

    // No page of the layout has a form of its own yet: a form like the pages will have, put into
    // the dashboard, posts to a real route. With the script's token the server takes it (the
    // first administrator exists, so it sends the browser to sign in); with a stale one it
    // refuses, and the refusal shows as a toast while the page stays.
    const dodajFormu = (token) => s.evaluate((t) => {
      const f = document.createElement('form');
      f.method = 'post';
      f.action = '/setup';
      f.id = 'proba';
      f.innerHTML = '<input name="korisnicko_ime" value="drugi"><button id="proba-dugme">Sačuvaj</button>';
      if (t !== null) f.insertAdjacentHTML('afterbegin', `<input type="hidden" name="_csrf" value="${t}">`);
      document.querySelector('#sadrzaj').append(f);
    }, token);

    await dodajFormu('zastareli-token');
    await s.click('#proba-dugme');
    const toast = s.locator('.toast.toast-greska');
    await toast.waitFor();
    assert.equal(await toast.locator('.toast-tekst').textContent(), 'Neispravan sigurnosni token. Osvežite stranicu i pokušajte ponovo.');
    assert.equal(new URL(s.url()).pathname, '/dashboard');
    // The browser reports that refusal in its console; it was asked for.
    assert.deepEqual(greske.splice(0), ['console: Failed to load resource: the server responded with a status of 403 (Forbidden)']);

    await s.evaluate(() => document.getElementById('proba').remove());
    await dodajFormu(null);
    await s.click('#proba-dugme');
    await s.waitForURL(/\/prijava$/);
    assert.equal(sqlite(o.kalmo, 'SELECT COUNT(*) FROM korisnici;'), '1');
  });

  it('signs out from the avatar menu, after which the dashboard sends to /prijava', async () => {
    await s.goto(`${o.kalmo.adresa}/dashboard`);
    await s.click('[data-avatar-dugme]');
    await s.locator('#avatar-meni').getByRole('menuitem', { name: 'Odjava' }).click();
    await s.waitForURL(/\/prijava$/);
    assert.equal((await o.pregledac.kontekst.cookies()).some((c) => c.name === 'kalmo_sesija'), false);
    await s.goto(`${o.kalmo.adresa}/dashboard`);
    await s.waitForURL(/\/prijava$/);
    assert.equal(sqlite(o.kalmo, 'SELECT COUNT(*) FROM sesije;'), '0');
    assert.deepEqual(greske, []);
  });
});

describe('the menu by role (development mode)', () => {
  const o = okruzenje({ razvoj: true });
  before(() => {
    dodajKorisnika(o.kalmo, 'radnik1', 'radnik');
    dodajKorisnika(o.kalmo, 'admin1', 'admin');
  });

  const uprava = ['Dashboard', 'Magacin', 'Nabavke', 'Servis', 'Prodaja', 'Klijenti', 'Podsetnici', 'Dobavljači',
    'Izveštaji', 'Knjigovodstvo', 'Moj profil', 'Korisnici', 'Sistem', 'Podešavanja', 'Odjava'];
  const slucajevi = [
    ['radnik1', LOZINKA_TEST, 'radnik',
      ['Dashboard', 'Magacin', 'Servis', 'Prodaja', 'Klijenti', 'Podsetnici', 'Dobavljači', 'Moj profil', 'Odjava']],
    ['admin1', LOZINKA_TEST, 'admin', uprava],
    [VLASNIK, LOZINKA_VLASNIKA, 'superadmin', uprava],
  ];
  for (const [ime, lozinka, uloga, ocekivano] of slucajevi) {
    it(`shows ${uloga} the entries of the role`, async () => {
      const s = await novaStranica(o);
      const greske = pratiGreske(s);
      await prijavi(s, o.kalmo.adresa, ime, lozinka);
      assert.deepEqual(await stavkeMenija(s), ocekivano);
      const admin = uloga !== 'radnik';
      assert.equal(await s.locator('.sidebar a[href="/admin/dozvole"]').count(), admin ? 1 : 0);
      assert.equal(await s.locator('.sidebar a[href="/nabavke"]').count(), admin ? 1 : 0);
      if (admin) {
        // Dozvole is the last entry of the Podešavanja group, shown when the group opens.
        const grupa = s.locator('.meni-grupa', { hasText: 'Podešavanja' });
        const dozvole = grupa.locator('a[href="/admin/dozvole"]');
        assert.equal(await dozvole.isVisible(), false);
        await grupa.locator('button').click();
        await dozvole.waitFor();
        assert.equal((await grupa.locator('.meni-podmeni a').last().textContent()).trim(), 'Dozvole');
      }
      // The profile group of a user who may choose a theme opens with its two entries.
      const profil = s.locator('.meni-grupa', { hasText: 'Moj profil' });
      await profil.locator('button').click();
      await profil.locator('a[href="/profil/tema"]').waitFor();
      await snimak(s, `aplikacija-meni-${uloga}`);
      assert.deepEqual(greske, []);
    });
  }
});

describe('the look: sidebar, phone, themes', () => {
  const o = okruzenje();

  it('remembers the collapsed sidebar across a reload on a wide screen', async () => {
    const s = await novaStranica(o, { width: 1280, height: 800 });
    await prijavi(s, o.kalmo.adresa, VLASNIK, LOZINKA_VLASNIKA);
    const sirina = () => s.evaluate(() => document.getElementById('sidebar').getBoundingClientRect().width);
    const siroka = await sirina();
    assert.ok(siroka > 180, `open width ${siroka}`);
    await s.click('[data-sidebar-dugme]');
    await s.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().width < 100);
    await s.reload();
    assert.equal(await s.evaluate(() => document.documentElement.classList.contains('sidebar-skupljen')), true);
    assert.ok((await sirina()) < 100);
    assert.equal(await s.locator('.sidebar .meni-tekst').first().isVisible(), false);
    await snimak(s, 'aplikacija-sidebar-skupljen');
    await s.click('[data-sidebar-dugme]');
    await s.waitForFunction((w) => document.getElementById('sidebar').getBoundingClientRect().width >= w - 1, siroka);
    await s.reload();
    assert.equal(await s.evaluate(() => document.documentElement.classList.contains('sidebar-skupljen')), false);
  });

  it('slides the sidebar in over a dark overlay on a phone and closes it from the overlay', async () => {
    const s = await novaStranica(o, { width: 390, height: 844 });
    const greske = pratiGreske(s);
    await prijavi(s, o.kalmo.adresa, VLASNIK, LOZINKA_VLASNIKA);
    const desnaIvica = (otvoren) => s.waitForFunction((ot) => {
      const d = document.getElementById('sidebar').getBoundingClientRect().right;
      return ot ? d >= 240 : d <= 0;
    }, otvoren, { timeout: 5000 });
    await desnaIvica(false);
    // Nothing of the page may stick out sideways on a phone.
    assert.equal(await s.evaluate(() => document.documentElement.scrollWidth), 390);
    await snimak(s, 'aplikacija-telefon');

    await s.click('[data-topbar-meni]');
    await desnaIvica(true);
    const prekrivac = await s.evaluate(() => {
      const el = document.elementFromPoint(380, 500);
      return { pogodak: el?.hasAttribute('data-sidebar-prekrivac'), pozadina: getComputedStyle(el).backgroundColor };
    });
    assert.equal(prekrivac.pogodak, true);
    assert.ok(osvetljenost(prekrivac.pozadina) < 0.2, `overlay colour ${prekrivac.pozadina}`);
    await snimak(s, 'aplikacija-telefon-meni');
    await s.mouse.click(380, 500);
    await desnaIvica(false);
    assert.deepEqual(greske, []);
  });

  const teme = [
    ['tamna', null, (l) => l < 0.2],
    ['svetla', "'svetla'", (l) => l > 0.8],
  ];
  for (const [tema, vrednost, ocekivana] of teme) {
    it(`draws the ${tema} theme from the user's own choice`, async () => {
      if (vrednost) sqlite(o.kalmo, `UPDATE korisnici SET lokalna_tema = ${vrednost}, koristi_lokalnu_temu = 1 WHERE korisnicko_ime = 'vlasnik';`);
      const s = await novaStranica(o, { width: 1280, height: 800 });
      const greske = pratiGreske(s);
      await prijavi(s, o.kalmo.adresa, VLASNIK, LOZINKA_VLASNIKA);
      const izgled = await s.evaluate(() => ({
        listovi: [...document.styleSheets].filter((l) => l.href && l.cssRules.length > 0)
          .map((l) => new URL(l.href).pathname).filter((p) => p.startsWith('/static/css/teme/')),
        pozadina: getComputedStyle(document.body).backgroundColor,
        tekst: getComputedStyle(document.body).color,
      }));
      assert.deepEqual(izgled.listovi, [`/static/css/teme/${tema}.css`]);
      assert.ok(ocekivana(osvetljenost(izgled.pozadina)), `background ${izgled.pozadina}`);
      assert.ok(Math.abs(osvetljenost(izgled.pozadina) - osvetljenost(izgled.tekst)) > 0.5, `text ${izgled.tekst} on ${izgled.pozadina}`);
      await snimak(s, `aplikacija-dashboard-${tema}`);
      assert.deepEqual(greske, []);
    });
  }
});

describe('a post the server answers with a page', () => {
  const o = okruzenje();

  // The one answer of the real application that is a page rather than a redirect is the sign-in
  // page of a locked address. A form put into the dashboard posts there through the script: the
  // page must appear after exactly one post (each locked attempt leaves one history row).
  it('shows that page after a single post, at the address that produced it', async () => {
    const s = await novaStranica(o);
    await prijavi(s, o.kalmo.adresa, VLASNIK, LOZINKA_VLASNIKA);
    const token = await s.getAttribute('meta[name="csrf-token"]', 'content');
    const kolacici = (await o.pregledac.kontekst.cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
    for (let i = 0; i < 5; i++) {
      const odgovor = await fetch(`${o.kalmo.adresa}/prijava`, {
        method: 'POST',
        redirect: 'manual',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', Cookie: kolacici },
        body: new URLSearchParams({ _csrf: token, korisnicko_ime: VLASNIK, lozinka: 'pogresna' }),
      });
      assert.equal(odgovor.headers.get('location'), '/prijava?greska=1');
    }
    await s.evaluate(() => {
      document.querySelector('#sadrzaj').insertAdjacentHTML('beforeend',
        '<form method="post" action="/prijava" id="proba"><input name="korisnicko_ime" value="vlasnik">' +
        '<input name="lozinka" value="pogresna"><button id="proba-dugme">Pošalji</button></form>');
    });
    await s.click('#proba-dugme');
    await s.getByText('Previše neuspelih pokušaja prijave. IP adresa je privremeno blokirana.').waitFor();
    assert.equal(await s.title(), 'Prijava — Kalmo');
    assert.equal(s.url(), `${o.kalmo.adresa}/prijava`);
    assert.match(await s.locator('.obavestenje-greska strong').textContent(), /^(29|30) min \d+ sek$/);
    assert.equal(sqlite(o.kalmo, "SELECT COUNT(*) FROM login_istorija WHERE razlog = 'ip_zaklucano';"), '1');
  });
});
