/*
 * Kalmo's browser script: behaviour shared by every signed-in page.
 *
 * - Every POST form gets the hidden "_csrf" field from <meta name="csrf-token"> (on load, after
 *   htmx settles, and again at submit time); htmx requests carry it as "X-CSRF-Token".
 * - POST forms that are not multipart and have no data-full-reload attribute are saved in place:
 *   the answer that redirects back to this page with "sacuvano" in its query keeps the page and
 *   shows "Sačuvano"; any other redirect is followed. A refusal or error (4xx/5xx) becomes an
 *   error toast and the form stays as typed. When the server answers the post with a page of its
 *   own (a form shown again with its error and what was typed), that page replaces the document
 *   and the address becomes the one that produced it; the form is never posted a second time.
 * - One-shot messages ([data-jednokratna], the flash toast) that a followed redirect consumed are
 *   carried over to the page the browser then opens.
 * - "?sacuvano=1" on arrival shows "Sačuvano" once and is removed from the address bar.
 * - [data-potvrda="question"] asks in a dialog (Odustani / Potvrdi) before it acts.
 * - .poruka-uspeh elements become toasts; kalmoToast(text, kind) shows one (kind "greska" = error).
 * - Sidebar: collapse on wide screens (remembered in localStorage "sidebar-skupljen"; the early
 *   script kalmo-rano.js restores it before the first paint), slide-in with an overlay on phones,
 *   one open group at a time, active entry after htmx swaps.
 * - input.klizac range sliders keep --klizac-procenat in step with their value.
 * - Alpine components (CSP build, so registered by name): sidebarGrupa, sidebarProfil,
 *   sidebarPodesavanja, profilTemaOdabir, loginPozadinaPreview, lokalnaPozadinaPreview;
 *   the magics $dinari and $dinariCeli format numbers as "1.234.567,50".
 */
(function () {
  'use strict';

  var KLJUC_SIDEBAR = 'sidebar-skupljen';
  var KLJUC_PORUKE = 'kalmo-poruke';
  var koren = document.documentElement;
  var mobilni = window.matchMedia('(max-width: 768px)');

  // ---------------------------------------------------------------- numbers

  // Same rule as the server's money format: half away from zero, "." for thousands, "," before
  // the two decimals, "-" for any negative amount even when it rounds to zero.
  function formatirajBroj(iznos, decimale) {
    var n = Number(iznos);
    if (!isFinite(n)) return '';
    var v = Math.abs(n);
    var ceo, centi = null;
    if (decimale === 2) {
      var u = Math.round(v * 100);
      ceo = Math.floor(u / 100);
      centi = u % 100;
    } else {
      ceo = Math.round(v);
    }
    var tekst = String(ceo).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
    if (centi !== null) tekst += ',' + (centi < 10 ? '0' : '') + centi;
    return (n < 0 ? '-' : '') + tekst;
  }
  function dinari(iznos) { return formatirajBroj(iznos, 2); }
  function dinariCeli(iznos) { return formatirajBroj(iznos, 0); }

  // ---------------------------------------------------------------- CSRF

  function csrfToken() {
    var meta = document.querySelector('meta[name="csrf-token"]');
    return meta ? meta.getAttribute('content') || '' : '';
  }

  function jePost(form) {
    return (form.getAttribute('method') || '').toLowerCase() === 'post';
  }

  function dodajCsrf(form) {
    if (!jePost(form) || form.elements.namedItem('_csrf')) return;
    var polje = document.createElement('input');
    polje.type = 'hidden';
    polje.name = '_csrf';
    polje.value = csrfToken();
    form.appendChild(polje);
  }

  function dodajCsrfSvima(okvir) {
    (okvir || document).querySelectorAll('form').forEach(dodajCsrf);
  }

  // ---------------------------------------------------------------- toasts

  function kontejnerToastova() {
    var k = document.getElementById('toastovi');
    if (!k) {
      k = document.createElement('div');
      k.id = 'toastovi';
      k.className = 'toastovi';
      k.setAttribute('aria-live', 'polite');
      document.body.appendChild(k);
    }
    return k;
  }

  // Leaves after `posle` ms and is removed `trajanje` ms later; a second call does nothing.
  function odlazak(el, posle, trajanje) {
    var ode = function () {
      if (el.dataset.odlazi) return;
      el.dataset.odlazi = '1';
      el.classList.add('odlazi');
      setTimeout(function () { el.remove(); }, trajanje);
    };
    if (posle >= 0) setTimeout(ode, posle);
    return ode;
  }

  function kalmoToast(tekst, vrsta) {
    var greska = vrsta === 'greska';
    var toast = document.createElement('div');
    toast.className = 'toast ' + (greska ? 'toast-greska' : 'toast-uspeh');
    toast.setAttribute('role', greska ? 'alert' : 'status');
    var ikona = document.createElement('span');
    ikona.className = 'toast-ikona';
    ikona.setAttribute('aria-hidden', 'true');
    ikona.textContent = greska ? '!' : '\u2713';
    var poruka = document.createElement('span');
    poruka.className = 'toast-tekst';
    // Plain text only: messages may carry names typed by users.
    poruka.textContent = tekst == null ? '' : String(tekst);
    toast.appendChild(ikona);
    toast.appendChild(poruka);
    toast.addEventListener('click', odlazak(toast, 4000, 320));
    kontejnerToastova().appendChild(toast);
    return toast;
  }

  function flashPoruke(okvir) {
    (okvir || document).querySelectorAll('[data-flash]:not([data-odbrojava])').forEach(function (flash) {
      flash.dataset.odbrojava = '1';
      var zatvori = odlazak(flash, 4000, 350);
      var dugme = flash.querySelector('[data-flash-zatvori]');
      if (dugme) dugme.addEventListener('click', zatvori);
    });
  }

  function porukeUspeha(okvir) {
    (okvir || document).querySelectorAll('.poruka-uspeh:not([data-prikazana])').forEach(function (el) {
      el.dataset.prikazana = '1';
      el.hidden = true;
      var tekst = el.textContent.trim();
      if (tekst) kalmoToast(tekst, 'uspeh');
    });
  }

  // One-shot messages of a page: the flash toast and anything marked data-jednokratna.
  function jednokratnePoruke(dokument) {
    var poruke = [];
    dokument.querySelectorAll('[data-jednokratna]').forEach(function (el) {
      var tekstEl = el.querySelector('[data-jednokratna-tekst]') || el;
      var tekst = tekstEl.textContent.trim();
      if (tekst) poruke.push({ tekst: tekst, vrsta: el.getAttribute('data-jednokratna') === 'uspeh' ? 'uspeh' : 'greska' });
    });
    return poruke;
  }

  function zapamtiPoruke(adresa, poruke) {
    if (!poruke.length) return;
    try {
      sessionStorage.setItem(KLJUC_PORUKE, JSON.stringify({ adresa: adresa.pathname + adresa.search, poruke: poruke }));
    } catch (e) { /* without storage the message is simply not carried over */ }
  }

  function prenesenePoruke() {
    var zapis;
    try {
      zapis = sessionStorage.getItem(KLJUC_PORUKE);
      sessionStorage.removeItem(KLJUC_PORUKE);
    } catch (e) { return; }
    if (!zapis) return;
    var podaci;
    try { podaci = JSON.parse(zapis); } catch (e) { return; }
    if (!podaci || podaci.adresa !== location.pathname + location.search || !Array.isArray(podaci.poruke)) return;
    var vecPrikazane = jednokratnePoruke(document).map(function (p) { return p.tekst; });
    podaci.poruke.forEach(function (p) {
      if (p && typeof p.tekst === 'string' && vecPrikazane.indexOf(p.tekst) === -1) kalmoToast(p.tekst, p.vrsta);
    });
  }

  function sacuvanoPriDolasku() {
    var adresa = new URL(location.href);
    if (adresa.searchParams.get('sacuvano') !== '1') return;
    kalmoToast('Sačuvano', 'uspeh');
    adresa.searchParams.delete('sacuvano');
    history.replaceState(history.state, '', adresa.pathname + adresa.search + adresa.hash);
  }

  // ---------------------------------------------------------------- confirmation dialog

  var otvorenDijalog = null;

  function potvrdi(tekst) {
    if (otvorenDijalog) return Promise.resolve(false);
    return new Promise(function (resi) {
      var prethodniFokus = document.activeElement;
      var pozadina = document.createElement('div');
      pozadina.className = 'modal-pozadina';
      pozadina.setAttribute('data-modal-pozadina', '');
      var dijalog = document.createElement('div');
      dijalog.className = 'modal';
      dijalog.setAttribute('role', 'alertdialog');
      dijalog.setAttribute('aria-modal', 'true');
      dijalog.setAttribute('aria-labelledby', 'kalmo-potvrda-naslov');
      dijalog.setAttribute('aria-describedby', 'kalmo-potvrda-tekst');

      var glava = document.createElement('div');
      glava.className = 'modal-glava';
      var ikona = document.createElement('span');
      ikona.className = 'modal-ikona';
      ikona.setAttribute('aria-hidden', 'true');
      ikona.textContent = '!';
      var tekstovi = document.createElement('div');
      var naslov = document.createElement('h2');
      naslov.className = 'modal-naslov';
      naslov.id = 'kalmo-potvrda-naslov';
      naslov.textContent = 'Potvrda';
      var poruka = document.createElement('p');
      poruka.className = 'modal-tekst';
      poruka.id = 'kalmo-potvrda-tekst';
      poruka.textContent = tekst;
      tekstovi.appendChild(naslov);
      tekstovi.appendChild(poruka);
      glava.appendChild(ikona);
      glava.appendChild(tekstovi);

      var dugmad = document.createElement('div');
      dugmad.className = 'modal-dugmad';
      var odustani = document.createElement('button');
      odustani.type = 'button';
      odustani.className = 'dugme dugme-sekundarno';
      odustani.textContent = 'Odustani';
      var potvrda = document.createElement('button');
      potvrda.type = 'button';
      potvrda.className = 'dugme dugme-primarno';
      potvrda.textContent = 'Potvrdi';
      dugmad.appendChild(odustani);
      dugmad.appendChild(potvrda);

      dijalog.appendChild(glava);
      dijalog.appendChild(dugmad);
      pozadina.appendChild(dijalog);

      function zatvori(odgovor) {
        document.removeEventListener('keydown', tastatura, true);
        pozadina.remove();
        otvorenDijalog = null;
        if (prethodniFokus && typeof prethodniFokus.focus === 'function' && document.contains(prethodniFokus)) {
          prethodniFokus.focus();
        }
        resi(odgovor);
      }
      function tastatura(e) {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          zatvori(false);
        } else if (e.key === 'Tab') {
          // Keep the focus inside the dialog.
          e.preventDefault();
          (document.activeElement === odustani ? potvrda : odustani).focus();
        }
      }
      odustani.addEventListener('click', function () { zatvori(false); });
      potvrda.addEventListener('click', function () { zatvori(true); });
      pozadina.addEventListener('click', function (e) { if (e.target === pozadina) zatvori(false); });
      document.addEventListener('keydown', tastatura, true);

      otvorenDijalog = pozadina;
      document.body.appendChild(pozadina);
      // Cancel has the focus: Enter alone must not delete anything.
      odustani.focus();
    });
  }

  // Forms and elements that were just confirmed pass through once without asking again.
  var potvrdjeno = new WeakSet();

  function jeDugmeZaSlanje(el) {
    if (!el.form) return false;
    if (el.tagName === 'BUTTON') return (el.getAttribute('type') || 'submit').toLowerCase() === 'submit';
    return el.tagName === 'INPUT' && (el.type === 'submit' || el.type === 'image');
  }

  function posleKlikaPotvrde(el) {
    var form = el.form || el.closest('form');
    if (form) {
      potvrdjeno.add(form);
      form.requestSubmit(jeDugmeZaSlanje(el) && el.form === form ? el : undefined);
    } else if (el.tagName === 'A' && el.href) {
      location.assign(el.href);
    } else {
      potvrdjeno.add(el);
      el.click();
    }
  }

  document.addEventListener('click', function (e) {
    var el = e.target.closest ? e.target.closest('[data-potvrda]') : null;
    if (!el || el.tagName === 'FORM') return;
    if (potvrdjeno.has(el)) {
      potvrdjeno.delete(el);
      return;
    }
    e.preventDefault();
    e.stopImmediatePropagation();
    potvrdi(el.getAttribute('data-potvrda')).then(function (da) {
      if (da) posleKlikaPotvrde(el);
    });
  }, true);

  // ---------------------------------------------------------------- in-place saving

  // A submit button's formmethod / formenctype wins over the form's own attribute.
  function atributSlanja(form, posiljalac, ime, podrazumevano) {
    var a = posiljalac && posiljalac.hasAttribute('form' + ime) ? posiljalac.getAttribute('form' + ime) : form.getAttribute(ime);
    return (a || podrazumevano).toLowerCase();
  }
  function metodaSlanja(form, posiljalac) { return atributSlanja(form, posiljalac, 'method', 'get'); }
  function kodiranje(form, posiljalac) { return atributSlanja(form, posiljalac, 'enctype', ''); }

  function adresaSlanja(form, posiljalac) {
    var a = posiljalac && posiljalac.hasAttribute('formaction') ? posiljalac.getAttribute('formaction') : form.getAttribute('action');
    return new URL(a || location.href, location.href);
  }

  function cuvaNaMestu(form, posiljalac) {
    if (metodaSlanja(form, posiljalac) !== 'post') return false;
    if (kodiranje(form, posiljalac) === 'multipart/form-data') return false;
    if (form.hasAttribute('data-full-reload')) return false;
    var cilj = (posiljalac && posiljalac.getAttribute('formtarget')) || form.getAttribute('target');
    return !cilj || cilj === '_self';
  }

  function podaciForme(form, posiljalac) {
    try {
      return new FormData(form, posiljalac || undefined);
    } catch (e) {
      return new FormData(form);
    }
  }

  function dugmeForme(form, posiljalac) {
    return posiljalac || form.querySelector('button:not([type]), button[type="submit"], input[type="submit"]');
  }

  function zauzmi(dugme, da) {
    if (!dugme) return;
    dugme.disabled = da;
    if (da) dugme.setAttribute('aria-busy', 'true');
    else dugme.removeAttribute('aria-busy');
  }

  // The ordinary submission, used when the script cannot finish the job itself.
  function posaljiObicno(form, posiljalac) {
    if (posiljalac && posiljalac.name) {
      var skriveno = document.createElement('input');
      skriveno.type = 'hidden';
      skriveno.name = posiljalac.name;
      skriveno.value = posiljalac.value;
      form.appendChild(skriveno);
    }
    if (posiljalac && posiljalac.hasAttribute('formaction')) form.setAttribute('action', posiljalac.getAttribute('formaction'));
    // The prototype's submit, since a field named "submit" would hide the form's own method.
    HTMLFormElement.prototype.submit.call(form);
  }

  function vrstaOdgovora(odgovor, vrsta) {
    return (odgovor.headers.get('Content-Type') || '').toLowerCase().indexOf(vrsta) === 0;
  }

  // The text of a plain-text answer, cut to what fits a toast; '' for any other answer.
  function kratakTekst(odgovor, telo) {
    if (!vrstaOdgovora(odgovor, 'text/plain')) return '';
    var tekst = telo.trim();
    return tekst.length > 300 ? tekst.slice(0, 300) + '…' : tekst;
  }

  function tekstGreske(odgovor, telo) {
    return kratakTekst(odgovor, telo) || 'Čuvanje nije uspelo (greška ' + odgovor.status + '). Pokušajte ponovo.';
  }

  function brojIli(vrednost, podrazumevano) {
    return /^\d+(\.\d+)?$/.test(vrednost) ? vrednost : podrazumevano;
  }

  // After a save that keeps the page, the personal look takes effect without a reload.
  function primeniIzgled(form, podaci) {
    var telo = document.body;
    function vrednost(ime) {
      if (!form.elements.namedItem(ime)) return null;
      var v = podaci.get(ime);
      return typeof v === 'string' ? v : '';
    }
    [['lokalna_animacija', 'animacija'], ['lokalni_hover', 'hover'], ['lokalna_brzina_animacije', 'brzinaAnimacije']]
      .forEach(function (par) {
        var v = vrednost(par[0]);
        if (v === null) return;
        if (v) telo.dataset[par[1]] = v;
        else delete telo.dataset[par[1]];
      });

    var logo = vrednost('topbar_logo_slika');
    if (logo !== null) {
      document.querySelectorAll('.topbar-logo').forEach(function (img) {
        img.classList.toggle('skriven', logo !== '1');
      });
    }

    [['lokalna_pozadina_blur', '--glass-blur', '12'],
     ['lokalna_pozadina_blur_pozadine', '--pozadina-blur', '0'],
     ['lokalna_pozadina_opacity', '--pozadina-opacity', '50'],
     ['lokalna_pozadina_glass_opacity', '--glass-opacity', '10']].forEach(function (t) {
      var v = vrednost(t[0]);
      if (v === null) return;
      v = brojIli(v, t[2]);
      telo.style.setProperty(t[1], v);
      if (t[1] === '--pozadina-blur') {
        document.querySelectorAll('.app-pozadina').forEach(function (p) { p.classList.toggle('zamagljena', v !== '0'); });
      }
    });
  }

  // Shows a page the server answered a post with, as the browser would have shown it after an
  // ordinary submission: the received document at the address that produced it. Asking for it
  // again would post the form a second time. The window lives on, so what this script and Alpine
  // keep outside the document is let go first; the new document starts them afresh.
  function prikaziStranicu(html, konacna) {
    ugasi();
    history.replaceState(null, '', konacna.href);
    document.open();
    document.write(html);
    document.close();
  }

  function sacuvajNaMestu(form, posiljalac) {
    var dugme = dugmeForme(form, posiljalac);
    var podaci = podaciForme(form, posiljalac);
    var telo = new URLSearchParams();
    podaci.forEach(function (v, k) { telo.append(k, typeof v === 'string' ? v : v.name); });
    if (!telo.has('_csrf')) telo.append('_csrf', csrfToken());
    var adresa = adresaSlanja(form, posiljalac);

    form.dataset.salje = '1';
    zauzmi(dugme, true);
    var gotovo = function () {
      delete form.dataset.salje;
      zauzmi(dugme, false);
    };

    fetch(adresa.href, {
      method: 'POST',
      body: telo,
      credentials: 'same-origin',
      redirect: 'follow',
      headers: { 'Accept': 'text/html' }
    }).then(function (odgovor) {
      return odgovor.text().then(function (html) {
        obradi(odgovor, html);
      }, function () {
        // The server has the post already; sending it again could save it twice.
        gotovo();
        kalmoToast('Odgovor servera nije stigao do kraja. Osvežite stranicu i proverite da li je sačuvano.', 'greska');
      });
    }, function () {
      // Nothing reached the server: let the browser try the ordinary way.
      gotovo();
      posaljiObicno(form, posiljalac);
    });

    function obradi(odgovor, html) {
      var konacna = new URL(odgovor.url || adresa.href, location.href);
      if (!odgovor.ok) {
        gotovo();
        kalmoToast(tekstGreske(odgovor, html), 'greska');
        return;
      }
      if (!odgovor.redirected) {
        gotovo();
        if (vrstaOdgovora(odgovor, 'text/html')) {
          prikaziStranicu(html, konacna);
        } else {
          // Neither a page nor a redirect: all there is to show is its text, if any.
          var tekst = kratakTekst(odgovor, html);
          if (tekst) kalmoToast(tekst, 'uspeh');
        }
        return;
      }
      var poruke = jednokratnePoruke(new DOMParser().parseFromString(html, 'text/html'));
      if (konacna.pathname === location.pathname && konacna.search.indexOf('sacuvano') !== -1) {
        gotovo();
        kalmoToast('Sačuvano', 'uspeh');
        poruke.forEach(function (p) { kalmoToast(p.tekst, p.vrsta); });
        primeniIzgled(form, podaci);
        if (form.elements.namedItem('lokalna_tema')) location.reload();
        return;
      }
      // Following the redirect already used up its one-shot messages; carry them over.
      zapamtiPoruke(konacna, poruke);
      location.assign(konacna.href);
    }
  }

  document.addEventListener('submit', function (e) {
    var form = e.target;
    if (!(form instanceof HTMLFormElement) || e.defaultPrevented) return;
    var posiljalac = e.submitter || null;
    if (jePost(form) || metodaSlanja(form, posiljalac) === 'post') dodajCsrf(form);

    if (form.hasAttribute('data-potvrda') && !potvrdjeno.has(form)) {
      e.preventDefault();
      potvrdi(form.getAttribute('data-potvrda')).then(function (da) {
        if (!da) return;
        potvrdjeno.add(form);
        form.requestSubmit(posiljalac || undefined);
      });
      return;
    }
    potvrdjeno.delete(form);

    if (!cuvaNaMestu(form, posiljalac)) return;
    e.preventDefault();
    if (form.dataset.salje) return;
    sacuvajNaMestu(form, posiljalac);
  });

  // ---------------------------------------------------------------- sidebar and top bar

  function postaviSkupljen(da) {
    koren.classList.toggle('sidebar-skupljen', da);
    try { localStorage.setItem(KLJUC_SIDEBAR, da ? '1' : '0'); } catch (e) { /* not remembered */ }
    osveziDugmeSidebara();
  }

  function osveziDugmeSidebara() {
    var otvoren = mobilni.matches ? koren.classList.contains('sidebar-otvoren') : !koren.classList.contains('sidebar-skupljen');
    document.querySelectorAll('[data-sidebar-dugme], [data-topbar-meni]').forEach(function (d) {
      d.setAttribute('aria-expanded', otvoren ? 'true' : 'false');
    });
  }

  function zatvoriMobilni() {
    koren.classList.remove('sidebar-otvoren');
    osveziDugmeSidebara();
  }

  function prebaciSidebar() {
    if (mobilni.matches) {
      koren.classList.toggle('sidebar-otvoren');
      osveziDugmeSidebara();
    } else {
      postaviSkupljen(!koren.classList.contains('sidebar-skupljen'));
    }
  }

  function otvoriGrupu(grupa) {
    window.dispatchEvent(new CustomEvent('kalmo:podmeni', { detail: { grupa: grupa } }));
  }

  // The entry whose link is the current path, or the longest one that is a prefix of it
  // followed by "/", becomes active and its group opens.
  function oznaciAktivnu() {
    var put = location.pathname;
    var najbolja = null;
    var duzina = -1;
    var stavke = document.querySelectorAll('.sidebar a.meni-stavka[href]');
    stavke.forEach(function (a) {
      var h = a.getAttribute('href');
      if (h === '/odjava') return;
      if ((put === h || put.indexOf(h + '/') === 0) && h.length > duzina) {
        najbolja = a;
        duzina = h.length;
      }
    });
    if (!najbolja) return;
    stavke.forEach(function (a) {
      a.classList.toggle('aktivna', a === najbolja);
      if (a === najbolja) a.setAttribute('aria-current', 'page');
      else a.removeAttribute('aria-current');
    });
    document.querySelectorAll('.sidebar .meni-grupa').forEach(function (g) {
      g.classList.toggle('ima-aktivnu', g.contains(najbolja));
    });
    var grupa = najbolja.closest('.meni-grupa');
    if (grupa) otvoriGrupu(grupa);
  }

  function avatarMeni() { return document.getElementById('avatar-meni'); }

  function zatvoriAvatarMeni() {
    var meni = avatarMeni();
    if (!meni || meni.hidden) return;
    meni.hidden = true;
    document.querySelectorAll('[data-avatar-dugme]').forEach(function (d) { d.setAttribute('aria-expanded', 'false'); });
  }

  document.addEventListener('click', function (e) {
    var t = e.target;
    if (!t.closest) return;
    var avatar = t.closest('[data-avatar-dugme]');
    if (avatar) {
      var meni = avatarMeni();
      if (meni) {
        var otvori = meni.hidden;
        meni.hidden = !otvori;
        avatar.setAttribute('aria-expanded', otvori ? 'true' : 'false');
      }
      return;
    }
    zatvoriAvatarMeni();

    if (t.closest('[data-sidebar-dugme]')) {
      prebaciSidebar();
    } else if (t.closest('[data-topbar-meni]')) {
      var dugme = document.querySelector('[data-sidebar-dugme]');
      if (dugme) dugme.click();
    } else if (t.closest('[data-sidebar-prekrivac]')) {
      zatvoriMobilni();
    }
  });

  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape' || otvorenDijalog) return;
    var meni = avatarMeni();
    if (meni && !meni.hidden) {
      zatvoriAvatarMeni();
      var d = document.querySelector('[data-avatar-dugme]');
      if (d) d.focus();
    } else if (koren.classList.contains('sidebar-otvoren')) {
      zatvoriMobilni();
    }
  });

  function promenaSirine() {
    koren.classList.remove('sidebar-otvoren');
    osveziDugmeSidebara();
  }
  mobilni.addEventListener('change', promenaSirine);

  // ---------------------------------------------------------------- range sliders

  function osveziKlizac(el) {
    var min = el.min !== '' ? parseFloat(el.min) : 0;
    var max = el.max !== '' ? parseFloat(el.max) : 100;
    var v = parseFloat(el.value);
    var p = max > min && isFinite(v) ? ((v - min) / (max - min)) * 100 : 0;
    el.style.setProperty('--klizac-procenat', Math.min(100, Math.max(0, p)) + '%');
  }

  function osveziKlizace(okvir) {
    (okvir || document).querySelectorAll('input.klizac').forEach(osveziKlizac);
  }

  document.addEventListener('input', function (e) {
    if (e.target.matches && e.target.matches('input.klizac')) osveziKlizac(e.target);
  });

  // ---------------------------------------------------------------- htmx

  document.addEventListener('htmx:configRequest', function (e) {
    if (e.detail && e.detail.verb && e.detail.verb.toLowerCase() !== 'get') {
      e.detail.headers['X-CSRF-Token'] = csrfToken();
    }
  });
  document.addEventListener('htmx:afterSwap', oznaciAktivnu);
  document.addEventListener('htmx:afterSettle', function (e) {
    var okvir = document;
    dodajCsrfSvima(okvir);
    porukeUspeha(okvir);
    flashPoruke(okvir);
    osveziKlizace(okvir);
  });

  // ---------------------------------------------------------------- Alpine components

  // Open state of one sidebar group; opening one closes the others.
  function sidebarGrupa() {
    return {
      otvoreno: false,
      init: function () {
        var self = this;
        this.otvoreno = this.$root.classList.contains('otvorena');
        this._slusalac = function (e) { self.otvoreno = e.detail.grupa === self.$root; };
        window.addEventListener('kalmo:podmeni', this._slusalac);
      },
      destroy: function () {
        window.removeEventListener('kalmo:podmeni', this._slusalac);
      },
      prebaci: function () {
        if (this.otvoreno) {
          this.otvoreno = false;
          return;
        }
        // A collapsed sidebar has no room for a sub-menu: widen it first.
        if (!mobilni.matches && koren.classList.contains('sidebar-skupljen')) postaviSkupljen(false);
        // $root, not $el: called from the group's button, $el would be the button.
        otvoriGrupu(this.$root);
      }
    };
  }

  function profilTemaOdabir() {
    return {
      tema: 'tamna',
      init: function () {
        var izabrana = this.$root.querySelector('input[name="lokalna_tema"]:checked');
        var t = this.$root.dataset.tema || (izabrana && izabrana.value) || 'tamna';
        this.tema = t === 'svetla' ? 'svetla' : 'tamna';
      },
      izaberi: function (t) { this.tema = t; },
      izabrana: function (t) { return this.tema === t; }
    };
  }

  // Live preview of a background with sliders. Start values come from data-* attributes of the
  // component's element (data-blur-pozadine="4" → blurPozadine); 0 is a real value, only a
  // missing or non-numeric one falls back to the default.
  function pozadinaPreview(podrazumevano) {
    return function () {
      var stanje = {
        init: function () {
          var self = this;
          Object.keys(podrazumevano).forEach(function (k) {
            var v = self.$root.dataset[k];
            self[k] = v !== undefined && v !== '' && isFinite(Number(v)) ? Number(v) : podrazumevano[k];
          });
          this.$nextTick(function () { osveziKlizace(self.$root); });
        },
        // Style texts for :style bindings.
        zamucenje: function (k) { return 'filter: blur(' + Number(this[k]) + 'px)'; },
        zatamnjenje: function (k) { return 'background-color: rgba(0, 0, 0, ' + Number(this[k]) / 100 + ')'; },
        staklo: function (blurK, tamaK) {
          var b = Number(this[blurK]);
          return 'backdrop-filter: blur(' + b + 'px); -webkit-backdrop-filter: blur(' + b + 'px); ' +
            'background-color: rgba(0, 0, 0, ' + Number(this[tamaK]) / 100 + ')';
        },
        prikaz: function (k, jedinica) { return Number(this[k]) + (jedinica || ''); }
      };
      Object.keys(podrazumevano).forEach(function (k) { stanje[k] = podrazumevano[k]; });
      return stanje;
    };
  }

  document.addEventListener('alpine:init', function () {
    var A = window.Alpine;
    A.data('sidebarGrupa', sidebarGrupa);
    A.data('sidebarProfil', sidebarGrupa);
    A.data('sidebarPodesavanja', sidebarGrupa);
    A.data('profilTemaOdabir', profilTemaOdabir);
    A.data('loginPozadinaPreview', pozadinaPreview({ blurPozadine: 0, blurKartice: 12, opacity: 50, zatamnjenjeKartice: 0 }));
    A.data('lokalnaPozadinaPreview', pozadinaPreview({ blur: 12, opacity: 50, blurPozadine: 0, glassOpacity: 10 }));
    A.magic('dinari', function () { return dinari; });
    A.magic('dinariCeli', function () { return dinariCeli; });
  });

  // ---------------------------------------------------------------- replacing the document

  // Listeners on the document and the window go with document.open(); these do not: the width
  // watcher, and Alpine's mutation observer, which would otherwise bind the new page's components
  // a second time with this script's old state.
  function ugasi() {
    mobilni.removeEventListener('change', promenaSirine);
    var A = window.Alpine;
    if (!A) return;
    try {
      if (typeof A.stopObservingMutations === 'function') A.stopObservingMutations();
      if (typeof A.destroyTree === 'function' && document.body) A.destroyTree(document.body);
    } catch (e) { /* the old page is going away either way */ }
  }

  // ---------------------------------------------------------------- start

  function pokreni() {
    dodajCsrfSvima(document);
    prenesenePoruke();
    sacuvanoPriDolasku();
    flashPoruke(document);
    porukeUspeha(document);
    osveziKlizace(document);
    osveziDugmeSidebara();
  }

  window.kalmoToast = kalmoToast;
  window.Kalmo = {
    toast: kalmoToast,
    potvrdi: potvrdi,
    csrfToken: csrfToken,
    dinari: dinari,
    dinariCeli: dinariCeli,
    formatirajBroj: formatirajBroj,
    osveziKlizace: osveziKlizace
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', pokreni);
  else pokreni();
})();
