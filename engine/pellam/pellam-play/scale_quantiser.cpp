// Replaced by the scale quantiser; a library needs one unit to exist.
