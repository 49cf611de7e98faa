; B3, a TEXT condition and a CURRENCY one: the rows of T in PARIS with an
; AMOUNT over 99 000 (none: the amounts lie below 1 000, so every row is
; decided and nothing is listed), to the output file B3CA.TXT.
.section "MARLIN.APP"
.block "MARLIN"
        CONST file_name
        ROUTE 0
        EOS
        CONST db_name
        OPENDB 1
        EOS
        CONST all
        INT8 0
        CONST table
        ROWS 0 [0] 0 {
            .where "CITY = \"PARIS\" AND AMOUNT > 99000"
        }
        EOS
        RET
file_name: .text "B3CA.TXT"
db_name:   .text "B2"
all:       .text "all"
table:     .text "T"
.end
