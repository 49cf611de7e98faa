; The demo's report: written to the file REPORT.TXT from the answers that
; ASK left in TITLE, COPIES and ASOF, with a new page before its second
; part; then the notes, a text block longer than a screen page, listed on
; the screen with paging. Run the whole section (RUN "REPORT") after ASK.
.section "REPORT"
.block "REPORT"
        CONST file_name         ; output to the file alone
        ROUTE 0
        EOS
        CONST head
        WRITE 1
        EOS
        CONST rule
        WRITE 1
        EOS
        CONST l_title
        WRITE 1
        EOS
        CONST v_title           ; the title in a column of 40
        INT8 40
        SHOW 2
        EOS
        CONST l_copies
        WRITE 1
        EOS
        CONST v_copies
        SHOW 0
        EOS
        CONST l_asof
        WRITE 1
        EOS
        CONST v_asof
        SHOW 0
        EOS
        PAGE                    ; the second page of the report
        EOS
        CONST second
        WRITE 1
        EOS
        CONST screen_kw         ; closes the file; the screen again
        ROUTE 0
        EOS
        CONST v_reported        ; for CLEANUP: there is a file to erase
        CONST yes
        ASSIGN
        EOS
        CLS 0
        EOS
        CONST done
        INT8 1
        INT8 1
        CONST green
        WRITE 0x83
        EOS
        CONST notes             ; the notes from row 3, paged
        CONST section
        INT8 3
        SCREEN 3
        EOS
        RET

file_name: .text "REPORT.TXT"
screen_kw: .text "SCREEN"
head:      .text "Demo report"
rule:      .text "==========="
l_title:   .text "Title:"
v_title:   .text "TITLE"
l_copies:  .text "Copies:"
v_copies:  .text "COPIES"
l_asof:    .text "Report date:"
v_asof:    .text "ASOF"
second:    .text "Page 2: nothing more to report."
done:      .text "The report is in REPORT.TXT."
green:     .text "LIGHT GREEN"
notes:     .text "NOTES"
section:   .text "REPORT"
v_reported: .text "REPORTED"
yes:       .text "yes"
.end
.textblock "NOTES"
        .byte 0                 ; a screen text: byte 0, its length, the lines
        .word text_end-text
text:    .bytes "About this demonstration\r"
         .bytes "\r"
         .bytes "The report you asked for has been written to the file REPORT.TXT in the\r"
         .bytes "current directory, in plain DOS text: each line ends in a carriage return\r"
         .bytes "and a line feed, a form feed starts its second page, and a Ctrl-Z closes\r"
         .bytes "the file.\r"
         .bytes "\r"
         .bytes "This text is a text block of the application. It is longer than one\r"
         .bytes "screen page, so the listing stops when a page is full and asks whether\r"
         .bytes "to go on. Press [ESC] at that question to stop the listing, any other key\r"
         .bytes "to see the next page.\r"
         .bytes "\r"
         .bytes "While a listing runs, a key pressed ahead interrupts it with a question\r"
         .bytes "of its own; [ESC] there also asks, at the end of the statement, whether\r"
         .bytes "to quit the run.\r"
         .bytes "\r"
         .bytes "Output can go to the screen, the printer or a file, in any combination:\r"
         .bytes "  SCREEN    the screen alone\r"
         .bytes "  PRINTER   the printer alone\r"
         .bytes "  BOTH      the screen and the printer\r"
         .bytes "  a name    a file (NUL: nothing at all)\r"
         .bytes "\r"
         .bytes "A page holds as many lines as the page length setting says; a listing\r"
         .bytes "to the printer or to a file alone never stops to ask.\r"
         .bytes "  Note  1: lines of a long text go on and on, page after page.\r"
         .bytes "  Note  2: lines of a long text go on and on, page after page.\r"
         .bytes "  Note  3: lines of a long text go on and on, page after page.\r"
         .bytes "  Note  4: lines of a long text go on and on, page after page.\r"
         .bytes "  Note  5: lines of a long text go on and on, page after page.\r"
         .bytes "  Note  6: lines of a long text go on and on, page after page.\r"
         .bytes "  Note  7: lines of a long text go on and on, page after page.\r"
         .bytes "  Note  8: lines of a long text go on and on, page after page.\r"
         .bytes "  Note  9: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 10: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 11: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 12: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 13: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 14: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 15: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 16: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 17: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 18: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 19: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 20: lines of a long text go on and on, page after page.\r"
         .bytes "  Note 21: lines of a long text go on and on, page after page.\r"
         .bytes "\r"
         .bytes "End of the notes.\r"
text_end:
.end
