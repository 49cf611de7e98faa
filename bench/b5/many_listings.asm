; B5, many listings in one run: for K = 1 to @COUNT@, the rows of T whose
; indexed INTEGER column N equals K, every column, to the output file
; B5MANY.TXT.
.section "MARLIN.APP"
.block "MARLIN"
        CONST file_name
        ROUTE 0
        EOS
        CONST db_name
        OPENDB 1
        EOS
        CONST k_name            ; SET K = 0
        ZERO
        ASSIGN
        EOS
loop:   CONST k_name            ; SET K = K + 1
        CONST k_name
        FETCH
        CONST one
        ADD
        ASSIGN
        EOS
        CONST all
        INT8 0
        CONST table
        ROWS 0 [0] 0 {
            .where "N = .K"
        }
        EOS
        DATA {                  ; K >= count: done, else the next listing
            CONST k_name
            FETCH
            CONST count
            GE
            COND
        }
        TEST loop
        RET
file_name: .text "B5MANY.TXT"
db_name:   .text "B5"
all:       .text "all"
table:     .text "T"
k_name:    .text "K"
one:       .integer 1
count:     .integer @COUNT@
.end
