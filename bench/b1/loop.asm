; B1: ten million turns of a counting loop. Each turn fetches the variable I,
; adds a constant, assigns the sum back, ends the statement, and tests I
; against the limit in a nested evaluation through TEST.
.application "B1.APP"
.section "B1.APP"
.block "B1"
        CONST name              ; SET I = 0
        ZERO
        ASSIGN
        EOS
loop:   CONST name              ; SET I = I + 1
        CONST name
        FETCH
        CONST one
        ADD
        ASSIGN
        EOS
        DATA {                  ; I >= limit: done, else round again
            CONST name
            FETCH
            CONST limit
            GE
            COND
        }
        TEST loop
        RET
name:   .text "I"
one:    .integer 1
limit:  .integer 10000000
.end
