INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES ('servis_garancija_meseci', '2');
