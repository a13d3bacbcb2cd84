-- NULL means "no margin set", which is not the same as a margin of 0.
ALTER TABLE artikli ADD COLUMN marza REAL;
ALTER TABLE kategorije ADD COLUMN marza REAL;
