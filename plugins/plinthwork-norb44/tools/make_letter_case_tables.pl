#!/usr/bin/env perl
# Writes letter_case_tables.inc: which code points from U+00AA up are
# letters (the Alphabetic property), which of those are upper case (the
# Uppercase property), and the first character of each upper-case letter's
# full lower-case mapping. Run from this folder:
#   perl tools/make_letter_case_tables.pl > letter_case_tables.inc
use strict;
use warnings;
use feature qw(unicode_strings);
use Unicode::UCD;

my $first = 0xAA;
my $last = 0x10FFFF;

sub is_surrogate { my ($cp) = @_; return $cp >= 0xD800 && $cp <= 0xDFFF; }

my @alphabetic;
my $open = 0;
for my $cp ($first .. $last) {
  my $alpha = !is_surrogate($cp) && chr($cp) =~ /\p{Alphabetic}/;
  if ($alpha && $open) {
    $alphabetic[-1][1] = $cp;
  } elsif ($alpha) {
    push @alphabetic, [$cp, $cp];
  }
  $open = $alpha;
}

# Runs of upper-case letters `stride` apart with one lower-case offset; the
# Latin and Greek blocks alternate upper and lower case, which a stride of 2
# keeps in few runs.
my @upper;
for my $cp ($first .. $last) {
  next if is_surrogate($cp);
  my $c = chr($cp);
  next unless $c =~ /\p{Alphabetic}/ && $c =~ /\p{Uppercase}/;
  my $delta = ord(substr(lc($c), 0, 1)) - $cp;
  if (@upper) {
    my $run = $upper[-1];
    my ($start, $count, $stride, $run_delta) = @$run;
    if ($run_delta == $delta) {
      if ($count == 1 && $cp - $start <= 2) {
        $run->[2] = $cp - $start;
        $run->[1]++;
        next;
      }
      if ($count > 1 && $cp == $start + $count * $stride) {
        $run->[1]++;
        next;
      }
    }
  }
  push @upper, [$cp, 1, 1, $delta];
}

sub rows {
  my ($per_line, @items) = @_;
  my $out = '';
  while (my @line = splice(@items, 0, $per_line)) {
    $out .= '    ' . join(' ', @line) . "\n";
  }
  return $out;
}

my $version = Unicode::UCD::UnicodeVersion();
print "// Written by tools/make_letter_case_tables.pl from Unicode $version; do not edit.\n\n";
print "// Letters from U+00AA up, as [first, last] ranges in ascending order.\n";
print "constexpr LetterRange kLetters[] = {\n";
print rows(4, map { sprintf('{0x%X, 0x%X},', @$_) } @alphabetic);
print "};\n\n";
print "// Upper-case letters: `count` code points from `first`, `stride` apart, each\n";
print "// lower-casing to itself plus `delta`. Ascending and not overlapping.\n";
print "constexpr UpperRun kUpperRuns[] = {\n";
print rows(3, map { sprintf('{0x%X, %d, %d, %d},', @$_) } @upper);
print "};\n";
