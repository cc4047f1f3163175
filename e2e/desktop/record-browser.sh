#!/bin/sh
# Stands in for the user's browser when the host hands it an outside link: notes the URL.
printf '%s\n' "$1" >>"${QUORVIA_E2E_WORK:-/tmp}/opened.txt"
