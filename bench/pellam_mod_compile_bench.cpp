// Filled in by the modulation work; an empty unit keeps the bench building.
