; B5, one listing: the rows of T whose indexed INTEGER column N equals the
; value given by run.py (@VALUE@), every column, to the output file B5ONE.TXT.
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
            .where "N = @VALUE@"
        }
        EOS
        RET
file_name: .text "B5ONE.TXT"
db_name:   .text "B5"
all:       .text "all"
table:     .text "T"
.end
