; B3: the rows of T whose N is below 100 000 (about a tenth of them), every
; column, listed to the output file B3.TXT without headings or paging.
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
            .where "N < 100000"
        }
        EOS
        RET
file_name: .text "B3.TXT"
db_name:   .text "B2"
all:       .text "all"
table:     .text "T"
.end
