; B4: every row of T sorted on NAME (TEXT 12), every column, listed to the
; output file B4.TXT.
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
        CONST key
        ROWS 0 [0] 1 { }
        EOS
        RET
file_name: .text "B4.TXT"
db_name:   .text "B2"
all:       .text "all"
table:     .text "T"
key:       .text "NAME"
.end
