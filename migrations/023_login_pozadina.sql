INSERT OR IGNORE INTO podesavanja (kljuc, vrednost) VALUES ('login_pozadina', '');
