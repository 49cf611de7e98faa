; B3, a TEXT condition: the rows of T in PARIS (about a tenth of them), every
; column, listed to the output file B3C.TXT without headings or paging.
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
            .where "CITY = \"PARIS\""
        }
        EOS
        RET
file_name: .text "B3C.TXT"
db_name:   .text "B2"
all:       .text "all"
table:     .text "T"
.end
