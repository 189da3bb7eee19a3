// The library's sources are the files beside this one; this one keeps the
// library non-empty while they are added.
