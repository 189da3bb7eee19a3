#!/usr/bin/env perl
# Writes unicode_tables.inc, every character property the program reads,
# from the Unicode data of the Perl that runs it, so that they all come
# from one Unicode version: the simple lower-case mapping and the one full
# mapping that gives two characters; Cased and Case_Ignorable, which decide
# a final capital sigma; Uppercase, Alphabetic, White_Space, and the numbers
# (General_Category Nd, Nl or No). Run from the folder above this one:
#   perl tools/make_unicode_tables.pl > unicode_tables.inc
use strict;
use warnings;
use feature qw(unicode_strings);
use Unicode::UCD;

sub is_surrogate { my ($cp) = @_; return $cp >= 0xD800 && $cp <= 0xDFFF; }

# Runs of code points `stride` apart that map to themselves plus `delta`;
# the Latin and Greek blocks alternate upper and lower case, which a stride
# of 2 keeps in few runs. The full mapping equals the simple one wherever
# it is one character; where it is more, the simple mapping goes into the
# runs and the full one is listed apart.
my @runs;
my @multi;
for my $cp (0 .. 0x10FFFF) {
  next if is_surrogate($cp);
  my $lower = lc(chr($cp));
  next if $lower eq chr($cp);
  my $simple = ord($lower);
  if (length($lower) > 1) {
    push @multi, [$cp, map { ord } split //, $lower];
    $simple = hex(Unicode::UCD::charinfo($cp)->{lower});
  }
  my $delta = $simple - $cp;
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

sub range_table {
  my ($name, $what, $property) = @_;
  my $out = "// $what, as [first, last] ranges in ascending order.\n";
  $out .= "constexpr CodeRange $name\[] = {\n";
  $out .= rows(4, map { sprintf('{0x%X, 0x%X},', @$_) } ranges($property));
  return $out . "};\n";
}

die "expected exactly one two-character lower-case mapping\n"
  unless @multi == 1 && @{$multi[0]} == 3;
die "the two-character mapping does not begin with the simple one\n"
  unless hex(Unicode::UCD::charinfo($multi[0][0])->{lower}) == $multi[0][1];

my $version = Unicode::UCD::UnicodeVersion();
my ($major, $minor, $update) = split /\./, $version;
print "// Written by tools/make_unicode_tables.pl from Unicode $version; do not edit.\n\n";
print "constexpr UnicodeVersion kTablesVersion = {$major, $minor, $update};\n\n";
print "// Code points `count` from `first`, `stride` apart, each lower-casing to\n";
print "// itself plus `delta` (the simple mapping). Ascending and not overlapping.\n";
print "constexpr LowerRun kLowerRuns[] = {\n";
print rows(3, map { sprintf('{0x%X, %d, %d, %d},', @$_) } @runs);
print "};\n\n";
print "// The one code point whose full lower case is two characters.\n";
printf "constexpr char32_t kTwoCharLower = 0x%X;\n", $multi[0][0];
printf "constexpr char32_t kTwoCharLowerTo[2] = {0x%X, 0x%X};\n\n", $multi[0][1], $multi[0][2];
print range_table('kCased', 'The Cased property', qr/\p{Cased}/), "\n";
print range_table('kCaseIgnorable', 'The Case_Ignorable property', qr/\p{Case_Ignorable}/), "\n";
print range_table('kUppercase', 'The Uppercase property', qr/\p{Uppercase}/), "\n";
print range_table('kAlphabetic', 'The Alphabetic property', qr/\p{Alphabetic}/), "\n";
print range_table('kNumeric', 'General_Category Nd, Nl or No', qr/\p{General_Category=Number}/), "\n";
print range_table('kWhiteSpace', 'The White_Space property', qr/\p{White_Space}/);
