INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES ('tema_pre_slike', '');
