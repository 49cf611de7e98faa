; Procedures of the demo application that keep their state in variables.
;
; FACT sets RESULT to the factorial of its argument, one procedure level per
; factor: each level reads its own %1 after the deeper run has returned, so
; the argument variables of every level stay apart. With a small code pool
; the deeper copies overwrite their callers, which are read back on return.
;
;     RUN "FACT" in "TOOLS" with N      (then RESULT = N!)
.section "TOOLS"
.block "FACT"
        DATA {                  ; %1 <= 1 ?
            CONST arg
            FETCH
            CONST one
            LE
            COND
        }
        TEST deeper
        CONST result            ; SET RESULT = 1
        CONST one
        ASSIGN
        EOS
        RET
deeper: CONST fact              ; RUN FACT IN TOOLS WITH %1 - 1
        CONST tools
        CONST arg
        FETCH
        CONST one
        SUB
        RUN 0x81
        EOS
        CONST result            ; SET RESULT = RESULT * %1
        CONST result
        FETCH
        CONST arg
        FETCH
        MUL
        ASSIGN
        EOS
        RET
arg:    .text "%1"
result: .text "RESULT"
fact:   .text "FACT"
tools:  .text "TOOLS"
one:    .integer 1
.end

; TALLY adds its arguments into TOTAL and counts them in COUNT: a list of
; values passed as one argument counts as each of them.
.block "TALLY"
        CONST total             ; SET TOTAL = %1 + %2 + %3
        CONST a1
        FETCH
        CONST a2
        FETCH
        ADD
        CONST a3
        FETCH
        ADD
        ASSIGN
        EOS
        RET
total:  .text "TOTAL"
a1:     .text "%1"
a2:     .text "%2"
a3:     .text "%3"
.end
