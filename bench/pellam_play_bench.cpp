// Filled in by the pattern player work; an empty unit keeps the bench building.
