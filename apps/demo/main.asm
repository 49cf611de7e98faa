; The demo application's main block: the opening screen, then a menu until
; Esc or its last item. Each choice runs a part of the demo that lives in its
; own source file:
;   1  ASK and REPORT    questions with the field editor, a report file, paging
;   2  TOOLS             procedures: a recursive factorial and a tally
;   3  LISTING           listings of the demo database, with a typed condition
;   4  VALUES (below)    a row of computed values
;   5  PICK              a table and a column chosen from pick lists
;   6  STATS             statistics of the demo database
; Esc or the last item ends it, once CLEANUP has erased the report file.
.application "DEMO.APP"
.section "DEMO.APP"
.block "DEMO"
        CONST options           ; the demo's options and its error variable
        CONST options
        RUN 0x80
        EOS
        CONST frame             ; the framed opening screen; returns on a key
        CONST screen
        RUN 0x80
        EOS
        CONST v_choice          ; the number of the item picked, 0 for Esc
        DECLARE 1
        EOS

menu:   CLS 0
        EOS
        CONST v_choice          ; the menu MAIN of MENUS (pick.asm), from row 3
        CONST m_main
        CONST s_menus
        INT8 3
        MENU 3
        EOS

        DATA {
            CONSTA v_choice
            FETCH
            CONSTA k_esc
            EQ
            COND
        }
        TEST not_esc
        JMP quit
not_esc:
        DATA {
            CONSTA v_choice
            FETCH
            CONSTA k_seven
            EQ
            COND
        }
        TEST not_quit
quit:   CONST cleanup           ; the report file goes with the demo
        CONST stats
        RUN 0x80
        EOS
        END

not_quit:
        DATA {
            CONSTA v_choice
            FETCH
            CONSTA k_one
            EQ
            COND
        }
        TEST not_one
        CONST ask               ; the questions, then the whole REPORT section
        CONST ask
        RUN 0x80
        EOS
        CONST report
        RUN 0x00
        EOS
        CONST t_report_done
        WRITE 1
        EOS
        JMP wait

not_one:
        DATA {
            CONSTA v_choice
            FETCH
            CONSTA k_two
            EQ
            COND
        }
        TEST not_two
        CLS 0
        EOS
        CONST fact              ; RESULT = 10!
        CONST tools
        CONST ten
        RUN 0x81
        EOS
        CONST t_fact
        INT8 3
        INT8 10
        WRITE 0x03
        EOS
        CONST v_result
        FETCH
        INT8 3
        INT8 30
        CONST cyan
        WRITE 0x83
        EOS
        CONST tally             ; TOTAL = 1 + 2 + 3
        CONST tools
        INT8 1
        INT8 2
        INT8 3
        RUN 0x83
        EOS
        CONST t_tally
        INT8 5
        INT8 10
        WRITE 0x03
        EOS
        CONST v_total
        FETCH
        INT8 5
        INT8 30
        CONST cyan
        WRITE 0x83
        EOS
        JMP wait_low

not_two:
        DATA {
            CONSTA v_choice
            FETCH
            CONSTA k_three
            EQ
            COND
        }
        TEST not_three
        CLS 0
        EOS
        CONST askwhere
        CONST listing
        RUN 0x80
        EOS
        CONST listing
        CONST listing
        RUN 0x80
        EOS
        JMP wait

not_three:
        DATA {
            CONSTA v_choice
            FETCH
            CONSTA k_four
            EQ
            COND
        }
        TEST not_four
        CONST values
        CONST values
        RUN 0x80
        EOS
        JMP wait_low

not_four:
        DATA {
            CONSTA v_choice
            FETCH
            CONSTA k_five
            EQ
            COND
        }
        TEST not_five
        CONST pick
        CONST pick
        RUN 0x80
        EOS
        JMP wait

not_five:
        DATA {
            CONSTA v_choice
            FETCH
            CONSTA k_six
            EQ
            COND
        }
        TEST menu               ; F10: the menu again
        CONST stats
        CONST stats
        RUN 0x80
        EOS
        JMP wait

wait_low:
        CONST t_press
        INT8 20
        INT8 8
        CONST yellow
        WRITE 0x83
        EOS
        WAITKEY
        EOS
        GOTO menu

wait:   CONST t_press       ; at the cursor: below whatever the choice wrote
        WRITE 1
        EOS
        WAITKEY
        EOS
        GOTO menu

options:    .text "OPTIONS"
frame:      .text "FRAME"
screen:     .text "SCREEN"
ask:        .text "ASK"
report:     .text "REPORT"
fact:       .text "FACT"
tally:      .text "TALLY"
tools:      .text "TOOLS"
askwhere:   .text "ASKWHERE"
listing:    .text "LISTING"
values:     .text "VALUES"
ten:        .integer 10
yellow:     .text "YELLOW"
cyan:       .text "LIGHT CYAN"
v_choice:   .text "CHOICE"
v_result:   .text "RESULT"
v_total:    .text "TOTAL"
k_esc:      .integer 0
k_one:      .integer 1
k_two:      .integer 2
k_three:    .integer 3
k_four:     .integer 4
k_five:     .integer 5
k_six:      .integer 6
k_seven:    .integer 7
m_main:     .text "MAIN"
s_menus:    .text "MENUS"
pick:       .text "PICK"
stats:      .text "STATS"
cleanup:    .text "CLEANUP"
t_report_done: .text "The report is in REPORT.TXT."
t_fact:     .text "Factorial of 10:"
t_tally:    .text "Tally of 1 2 3:"
t_press:    .text "  Press any key for the menu"
.end

; A row of computed values, each in its display form: arithmetic on every
; type, with the nulls that overflow gives.
.section "VALUES"
.block "VALUES"
        CLS 0
        EOS
        CONST t_head
        INT8 2
        INT8 10
        CONST yellow
        WRITE 0x83
        EOS
        CONST l0
        INT8 4
        INT8 10
        WRITE 0x03
        EOS
        CONST seven
        CONST two
        DIV
        INT8 4
        INT8 36
        CONST cyan
        WRITE 0x83
        EOS
        CONST l1
        INT8 5
        INT8 10
        WRITE 0x03
        EOS
        CONST big
        CONST big
        ADD
        INT8 5
        INT8 36
        CONST cyan
        WRITE 0x83
        EOS
        CONST l2
        INT8 6
        INT8 10
        WRITE 0x03
        EOS
        CONST price
        CONST cents
        ADD
        INT8 6
        INT8 36
        CONST cyan
        WRITE 0x83
        EOS
        CONST l3
        INT8 7
        INT8 10
        WRITE 0x03
        EOS
        CONST leap
        CONST one
        ADD
        INT8 7
        INT8 36
        CONST cyan
        WRITE 0x83
        EOS
        CONST l4
        INT8 8
        INT8 10
        WRITE 0x03
        EOS
        CONST late
        CONST fortyfive
        ADD
        INT8 8
        INT8 36
        CONST cyan
        WRITE 0x83
        EOS
        CONST l5
        INT8 9
        INT8 10
        WRITE 0x03
        EOS
        CONST two
        SQRT
        INT8 9
        INT8 36
        CONST cyan
        WRITE 0x83
        EOS
        CONST l6
        INT8 10
        INT8 10
        WRITE 0x03
        EOS
        CONST hello
        CONST world
        CAT
        INT8 10
        INT8 36
        CONST cyan
        WRITE 0x83
        EOS
        RET

t_head:     .text "Computed values (null shows as -0-)"
yellow:     .text "YELLOW"
cyan:       .text "LIGHT CYAN"
l0: .text "7 / 2"
l1: .text "999999999 + 999999999"
l2: .text "$99.99 + $0.01"
l3: .text "02/28/88 + 1"
l4: .text "23:59:30 + 45 seconds"
l5: .text "SQRT(2)"
l6: .text "\"marlin\" & \"demo\""
seven:      .integer 7
two:        .integer 2
one:        .integer 1
big:        .integer 999999999
price:      .currency 99.99
cents:      .currency 0.01
leap:       .date 1988-02-28
late:       .time 23:59:30
fortyfive:  .integer 45
hello:      .text "marlin"
world:      .text "demo"
.end
