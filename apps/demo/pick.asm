; The demo's pick lists:
;   MAIN in MENUS  the main screen's menu (a menu block, numbered items)
;   PICK           lets the user choose a table of the demo database and
;                  one of its columns from the lists the runtime builds,
;                  then lists that column; Esc or F10 at either list goes
;                  back without listing
.section "MENUS"
.menublock "MAIN"
        .menu 0 "The demo application" {
            "Questions, a report file and a long text, paged"
            "Procedures: a recursive factorial and a tally"
            "The demo database, listed with your condition"
            "A row of computed values"
            "A table and a column picked from lists"
            "Statistics of the demo database"
            "End the demo"
        }
.end

.section "PICK"
.block "PICK"
        CLS 0
        EOS
        CONST db_name           ; read-only: nothing is changed
        OPENDB 1
        EOS
        CONST v_table           ; the tables, from row 3
        INT8 3
        CHOOSE 0x21
        EOS
        DATA {
            CONSTA v_table
            FETCH
            CONSTA t_esc
            EQ
            COND
        }
        TEST table_not_esc
        RET
table_not_esc:
        DATA {
            CONSTA v_table
            FETCH
            CONSTA t_help
            EQ
            COND
        }
        TEST table_chosen
        RET

table_chosen:
        CONST v_column          ; the columns of that table, from row 8
        CONST v_table
        FETCH
        INT8 8
        CHOOSE 0x61
        EOS
        DATA {
            CONSTA v_column
            FETCH
            CONSTA t_esc
            EQ
            COND
        }
        TEST column_not_esc
        RET
column_not_esc:
        DATA {
            CONSTA v_column
            FETCH
            CONSTA t_help
            EQ
            COND
        }
        TEST column_chosen
        RET

column_chosen:
        CONST v_column          ; that column of every row of the table
        FETCH
        INT8 0
        CONST v_table
        FETCH
        ROWS 0 [0] 0 { }
        EOS
        RET

db_name:  .text "DEMO"
v_table:  .text "TABLE"
v_column: .text "COLUMN"
t_esc:    .text "ESC"
t_help:   .text "HELP"
.end
