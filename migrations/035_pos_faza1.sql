ALTER TABLE artikli ADD COLUMN pdv_stopa REAL NOT NULL DEFAULT 20.0;

ALTER TABLE stavke_prodaje ADD COLUMN pdv_stopa REAL NOT NULL DEFAULT 20.0;
ALTER TABLE stavke_prodaje ADD COLUMN pdv_iznos REAL NOT NULL DEFAULT 0;
ALTER TABLE stavke_prodaje ADD COLUMN cena_bez_pdv REAL NOT NULL DEFAULT 0;

ALTER TABLE prodajni_nalozi ADD COLUMN nacin_placanja TEXT NOT NULL DEFAULT 'gotovina'
    CHECK (nacin_placanja IN ('gotovina', 'kartica', 'prenos'));
ALTER TABLE prodajni_nalozi ADD COLUMN stornirano INTEGER NOT NULL DEFAULT 0;
ALTER TABLE prodajni_nalozi ADD COLUMN razlog_storniranja TEXT;

ALTER TABLE servisni_nalozi ADD COLUMN tehnicar_id INTEGER REFERENCES korisnici(id) ON DELETE SET NULL;
ALTER TABLE servisni_nalozi ADD COLUMN garancija_do DATE;

ALTER TABLE klijenti ADD COLUMN jmbg TEXT;
ALTER TABLE klijenti ADD COLUMN tip TEXT NOT NULL DEFAULT 'fizicko' CHECK (tip IN ('fizicko', 'pravno'));

CREATE TABLE IF NOT EXISTS magacinske_promene (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    artikal_id INTEGER NOT NULL REFERENCES artikli(id) ON DELETE RESTRICT,
    tip_promene TEXT NOT NULL
        CHECK (tip_promene IN ('ulaz_nabavka', 'izlaz_prodaja', 'izlaz_servis', 'povracaj', 'korekcija')),
    referentni_id INTEGER NOT NULL,
    promena_kolicine INTEGER NOT NULL,
    stanje_pre INTEGER NOT NULL,
    stanje_posle INTEGER NOT NULL,
    korisnik_id INTEGER REFERENCES korisnici(id) ON DELETE SET NULL,
    napomena TEXT,
    datum DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS servisni_delovi (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nalog_id INTEGER NOT NULL REFERENCES servisni_nalozi(id) ON DELETE CASCADE,
    artikal_id INTEGER NOT NULL REFERENCES artikli(id) ON DELETE RESTRICT,
    kolicina INTEGER NOT NULL DEFAULT 1 CHECK (kolicina > 0),
    cena_komada REAL NOT NULL,
    datum DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
