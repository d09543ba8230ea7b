<?php
// Formatting of results for the web front end.
define('CALC_PRECISION', 6);

class CalcFormatter {
    function format($value) {
        return number_format($value, CALC_PRECISION);
    }
}

function calc_parse_request() {
    return floatval(trim($_GET['expr']));
}
