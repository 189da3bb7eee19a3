#!/usr/bin/env perl
# Writes lower_case_tables.inc: the full lower-case mapping of every code
# point, and the Cased and Case_Ignorable properties that decide a final
# capital sigma. Run from the folder above this one:
#   perl tools/make_lower_case_tables.pl > lower_case_tables.inc
use strict;
use warnings;
use feature qw(unicode_strings);
use Unicode::UCD;

sub is_surrogate { my ($cp) = @_; return $cp >= 0xD800 && $cp <= 0xDFFF; }

# Runs of code points `stride` apart that map to themselves plus `delta`;
# the Latin and Greek blocks alternate upper and lower case, which a stride
# of 2 keeps in few runs. Mappings to more than one character are listed
# apart.
my @runs;
my @multi;
for my $cp (0 .. 0x10FFFF) {
  next if is_surrogate($cp);
  my $lower = lc(chr($cp));
  next if $lower eq chr($cp);
  if (length($lower) > 1) {
    push @multi, [$cp, map { ord } split //, $lower];
    next;
  }
  my $delta = ord($lower) - $cp;
  if (@runs) {
    my $run = $runs[-1];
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
  push @runs, [$cp, 1, 1, $delta];
}

sub ranges {
  my ($property) = @_;
  my @out;
  my $open = 0;
  for my $cp (0 .. 0x10FFFF) {
    my $in = !is_surrogate($cp) && chr($cp) =~ $property;
    if ($in && $open) {
      $out[-1][1] = $cp;
    } elsif ($in) {
      push @out, [$cp, $cp];
    }
    $open = $in;
  }
  return @out;
}

sub rows {
  my ($per_line, @items) = @_;
  my $out = '';
  while (my @line = splice(@items, 0, $per_line)) {
    $out .= '    ' . join(' ', @line) . "\n";
  }
  return $out;
}

die "expected exactly one two-character lower-case mapping\n"
  unless @multi == 1 && @{$multi[0]} == 3;

my $version = Unicode::UCD::UnicodeVersion();
print "// Written by tools/make_lower_case_tables.pl from Unicode $version; do not edit.\n\n";
print "// Code points `count` from `first`, `stride` apart, each lower-casing to\n";
print "// itself plus `delta`. Ascending and not overlapping.\n";
print "constexpr LowerRun kLowerRuns[] = {\n";
print rows(3, map { sprintf('{0x%X, %d, %d, %d},', @$_) } @runs);
print "};\n\n";
print "// The one code point whose lower case is two characters.\n";
printf "constexpr char32_t kTwoCharLower = 0x%X;\n", $multi[0][0];
printf "constexpr char32_t kTwoCharLowerTo[2] = {0x%X, 0x%X};\n\n", $multi[0][1], $multi[0][2];
print "// The Cased property, as [first, last] ranges in ascending order.\n";
print "constexpr CodeRange kCased[] = {\n";
print rows(4, map { sprintf('{0x%X, 0x%X},', @$_) } ranges(qr/\p{Cased}/));
print "};\n\n";
print "// The Case_Ignorable property, as [first, last] ranges in ascending order.\n";
print "constexpr CodeRange kCaseIgnorable[] = {\n";
print rows(4, map { sprintf('{0x%X, 0x%X},', @$_) } ranges(qr/\p{Case_Ignorable}/));
print "};\n";
