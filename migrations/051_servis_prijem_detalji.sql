ALTER TABLE servisni_nalozi ADD COLUMN ostecenja TEXT;
ALTER TABLE servisni_nalozi ADD COLUMN pin_uredjaja TEXT;
ALTER TABLE servisni_nalozi ADD COLUMN pribor TEXT;
