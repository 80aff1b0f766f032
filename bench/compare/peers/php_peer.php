<?php
// One timed measurement of a PHP function for bench/compare.
//
//   php php_peer.php OP FILE SECONDS
//
// Reads FILE (and any file the operation needs beside it) before the clock starts,
// calls the operation once to warm up (or as the measurement, when that one call
// takes SECONDS), then calls it until SECONDS have passed and prints {"rate": units per second}: bytes of input for the codecs, calls or pairs
// for the number texts and the distances, calls for the short strings.

[, $op, $file, $seconds] = $argv;
$dir = dirname($file);
$input = file_get_contents($file);

// Walks a list in batches, so that one step is long enough for the clock and the
// list is used round and round.
function batches(array $items, int $size, callable $each): callable {
    $next = 0;
    $count = count($items);
    return function () use ($items, $size, $each, &$next, $count) {
        $end = min($next + $size, $count);
        for ($i = $next; $i < $end; $i++) $each($items[$i]);
        $done = $end - $next;
        $next = $end === $count ? 0 : $end;
        return $done;
    };
}

function bytes_step(string $input, callable $f): callable {
    return function () use ($input, $f) { $f($input); return strlen($input); };
}

// The strings of a file of records: each a 4-byte little-endian length and its bytes.
function records(string $data): array {
    $out = [];
    $at = 0;
    $n = strlen($data);
    while ($at + 4 <= $n) {
        $length = unpack('V', $data, $at)[1];
        $out[] = substr($data, $at + 4, $length);
        $at += 4 + $length;
    }
    return $out;
}

// Calls on short strings, one per record (or pair of records), 16 rounds of the
// file's records a step; `make` turns a record into what the call takes, before the
// clock starts. A step returns the calls it made.
function short_step(string $input, callable $f, int $perCall = 1, ?callable $make = null): callable {
    $items = records($input);
    if ($perCall === 2) {
        $pairs = [];
        for ($i = 0; $i + 1 < count($items); $i += 2) $pairs[] = [$items[$i], $items[$i + 1]];
        $items = $pairs;
    }
    if ($make !== null) $items = array_map($make, $items);
    return function () use ($items, $f) {
        for ($round = 0; $round < 16; $round++) {
            foreach ($items as $item) $f($item);
        }
        return 16 * count($items);
    };
}

// Each record XOR the 16-byte key repeated to its length, once, before the clock.
function short_xor16(string $input, string $dir): callable {
    $key = records(file_get_contents("$dir/short-key-16.bin"))[0];
    $length = strlen(records($input)[0]);
    $repeated = substr(str_repeat($key, intdiv($length, 16) + 1), 0, $length);
    return short_step($input, fn($s) => $s ^ $repeated);
}

function sixths(string $s): array {
    $n = strlen($s);
    $p = [];
    for ($i = 0; $i < 6; $i++) $p[] = substr($s, intdiv($n * $i, 6), intdiv($n * ($i + 1), 6) - intdiv($n * $i, 6));
    return $p;
}

$steps = [
    'short_bin2hex' => fn() => short_step($input, 'bin2hex'),
    'short_hex2bin' => fn() => short_step($input, 'hex2bin'),
    'short_rawurlencode' => fn() => short_step($input, 'rawurlencode'),
    'short_rawurldecode' => fn() => short_step($input, 'rawurldecode'),
    'mb_short_htmlentities' => fn() => short_step($input, fn($s) => mb_encode_numericentity(
        htmlentities($s, ENT_QUOTES | ENT_HTML401, 'UTF-8'), [0x80, 0x10FFFF, 0, 0x1FFFFF], 'UTF-8')),
    'short_htmlspecialchars' => fn() => short_step($input, fn($s) => htmlspecialchars($s, ENT_QUOTES, 'UTF-8')),
    'short_html_entity_decode' => fn() => short_step($input,
        fn($s) => html_entity_decode($s, ENT_QUOTES | ENT_HTML401, 'UTF-8')),
    'short_quoted_printable_encode' => fn() => short_step($input, 'quoted_printable_encode'),
    'short_quoted_printable_decode' => fn() => short_step($input, 'quoted_printable_decode'),
    'mb_short_to_cp1252' => fn() => short_step($input, fn($s) => mb_convert_encoding($s, 'Windows-1252', 'UTF-8')),
    'mb_short_from_cp1252' => fn() => short_step($input, fn($s) => mb_convert_encoding($s, 'UTF-8', 'Windows-1252')),
    'short_xor16' => fn() => short_xor16($input, $dir),
    'short_substr_count' => fn() => short_step($input, fn($s) => substr_count($s, 'in')),
    'short_strcmp' => fn() => short_step($input, fn($p) => strcmp($p[0], $p[1]), 2),
    'short_strip_tags' => fn() => short_step($input, 'strip_tags'),
    'short_htmlspecialchars_html5' => fn() => short_step($input,
        fn($s) => htmlspecialchars($s, ENT_QUOTES | ENT_HTML5, 'UTF-8')),
    'short_html5_entity_decode' => fn() => short_step($input,
        fn($s) => html_entity_decode($s, ENT_QUOTES | ENT_HTML5, 'UTF-8')),
    'short_concat6' => fn() => short_step($input, fn($p) => $p[0] . $p[1] . $p[2] . $p[3] . $p[4] . $p[5], 1, 'sixths'),
    'short_sprintf_e9' => fn() => short_step($input, fn($d) => sprintf('%.9e', $d), 1, fn($b) => unpack('e', $b)[1]),
    'bin2hex' => fn() => bytes_step($input, 'bin2hex'),
    'hex2bin' => fn() => bytes_step($input, 'hex2bin'),
    'rawurlencode' => fn() => bytes_step($input, 'rawurlencode'),
    'urlencode' => fn() => bytes_step($input, 'urlencode'),
    'rawurldecode' => fn() => bytes_step($input, 'rawurldecode'),
    'urldecode' => fn() => bytes_step($input, 'urldecode'),
    'quoted_printable_encode' => fn() => bytes_step($input, 'quoted_printable_encode'),
    'quoted_printable_decode' => fn() => bytes_step($input, 'quoted_printable_decode'),
    // Names where HTML 4.01 has them, and a decimal reference for every other
    // character beyond ASCII, as the plug-in writes them.
    'htmlentities' => fn() => bytes_step($input, fn($s) => mb_encode_numericentity(
        htmlentities($s, ENT_QUOTES | ENT_HTML401, 'UTF-8'), [0x80, 0x10FFFF, 0, 0x1FFFFF], 'UTF-8')),
    'html_entity_decode' => fn() => bytes_step($input,
        fn($s) => html_entity_decode($s, ENT_QUOTES | ENT_HTML401, 'UTF-8')),
    'strip_tags' => fn() => bytes_step($input, 'strip_tags'),
    'htmlspecialchars_html5' => fn() => bytes_step($input, fn($s) => htmlspecialchars($s, ENT_QUOTES | ENT_HTML5, 'UTF-8')),
    'html5_entity_decode' => fn() => bytes_step($input,
        fn($s) => html_entity_decode($s, ENT_QUOTES | ENT_HTML5, 'UTF-8')),
    'mb_to_cp1252' => fn() => bytes_step($input, fn($s) => mb_convert_encoding($s, 'Windows-1252', 'UTF-8')),
    'mb_from_cp1252' => fn() => bytes_step($input, fn($s) => mb_convert_encoding($s, 'UTF-8', 'Windows-1252')),
    'mb_to_latin1' => fn() => bytes_step($input, fn($s) => mb_convert_encoding($s, 'ISO-8859-1', 'UTF-8')),
    'mb_from_latin1' => fn() => bytes_step($input, fn($s) => mb_convert_encoding($s, 'UTF-8', 'ISO-8859-1')),
    'iconv_to_cp1252' => fn() => bytes_step($input, fn($s) => iconv('UTF-8', 'CP1252//IGNORE', $s)),
    'iconv_from_cp1252' => fn() => bytes_step($input, fn($s) => iconv('CP1252', 'UTF-8', $s)),
    'iconv_to_latin1' => fn() => bytes_step($input, fn($s) => iconv('UTF-8', 'ISO-8859-1//IGNORE', $s)),
    'iconv_from_latin1' => fn() => bytes_step($input, fn($s) => iconv('ISO-8859-1', 'UTF-8', $s)),
    // The find is taken from the text as the benchmark takes it.
    'substr_count4' => fn() => bytes_step($input, fn($s) => substr_count($s, substr($s, 1000003, 4))),
    // Six pieces of 4 MiB, as the benchmark joins them; the rate counts the result.
    'concat' => function () use ($input) {
        $p = [];
        for ($i = 0; $i < 6; $i++) $p[] = substr($input, ($i % 4) << 22, 1 << 22);
        return function () use ($p) { $r = $p[0] . $p[1] . $p[2] . $p[3] . $p[4] . $p[5]; return strlen($r); };
    },
    // PHP stops at 53 decimals.
    'sprintf_f' => fn() => batches(array_values(unpack('e*', $input)), 10000, fn($d) => sprintf('%.53f', $d)),
    'sprintf_e' => fn() => batches(array_values(unpack('e*', $input)), 10000, fn($d) => sprintf('%.3e', $d)),
];

if (!isset($steps[$op])) {
    fwrite(STDERR, "unknown operation $op\n");
    exit(2);
}
$step = $steps[$op]();
// The first call warms up; when it alone took the time, it is the measurement.
$start = hrtime(true);
$units = $step();
$elapsed = (hrtime(true) - $start) / 1e9;
if ($elapsed < (float)$seconds) {
    $units = 0;
    $start = hrtime(true);
    do {
        $units += $step();
        $elapsed = (hrtime(true) - $start) / 1e9;
    } while ($elapsed < (float)$seconds);
}
echo json_encode(['rate' => $units / $elapsed]), "\n";
