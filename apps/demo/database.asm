; The demo database DEMO (in the current directory), opened once for the
; whole demo: every part that reads it runs OPEN first (RUN "OPEN" IN
; "DATABASE"), which opens DEMO read-only only while it is not open yet, so
; that the system's notice of an opened database is written once. DBOPEN
; reads "yes" once DEMO is open; after a failed open it is left as it was
; (the error variable ERRCODE holds the reason), and the next OPEN tries
; again.
.section "DATABASE"
.block "OPEN"
        DATA {                  ; already open: nothing to do
            CONSTA v_open
            FETCH
            CONSTA yes
            EQ
            COND
        }
        TEST closed
        RET
closed: CONST v_err             ; ERRCODE reads the open's ErrorCode (OPTIONS
        MSGCTL 2                ; names it too: naming it again does nothing)
        EOS
        CONST db_name           ; read-only: the demo changes nothing in it
        OPENDB 1
        EOS
        DATA {                  ; not opened: DBOPEN stays as it was
            CONSTA v_err
            FETCH
            CONSTA zero
            GT
            COND
        }
        TEST opened
        RET
opened: CONST v_open
        CONST yes
        ASSIGN
        EOS
        RET

db_name: .text "DEMO"
v_open:  .text "DBOPEN"
v_err:   .text "ERRCODE"
yes:     .text "yes"
zero:    .integer 0
.end
