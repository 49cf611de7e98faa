; The demo application's opening screen: a double-line frame with a title,
; a few lines of text in colour that name the keys (on a terminal Ctrl-C is
; the PC's Ctrl-Break), and a wait for a key. Run as a procedure
; block (it returns after the key); written with WRITE at row and column in
; a colour (foreground only: the background stays the screen's).
.section "SCREEN"
.block "FRAME"
        CLS 0
        EOS
        CONST frame_top
        INT8 4
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 5
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 6
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 7
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 8
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 9
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 10
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 11
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 12
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 13
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 14
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 15
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 16
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_side
        INT8 17
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST frame_bottom
        INT8 18
        INT8 11
        CONST cyan
        WRITE 0x83
        EOS
        CONST heading
        INT8 6
        INT8 15
        CONST yellow
        WRITE 0x83
        EOS
        CONST line1
        INT8 8
        INT8 15
        CONST white
        WRITE 0x83
        EOS
        CONST line2
        INT8 9
        INT8 15
        CONST white
        WRITE 0x83
        EOS
        CONST line3
        INT8 10
        INT8 15
        CONST white
        WRITE 0x83
        EOS
        CONST line4
        INT8 11
        INT8 15
        CONST white
        WRITE 0x83
        EOS
        CONST glyphs
        INT8 13
        INT8 15
        CONST magenta
        WRITE 0x83
        EOS
        CONST hint
        INT8 16
        INT8 15
        CONST green
        WRITE 0x83
        EOS
        WAITKEY
        RET

frame_top:    .text "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD MARLIN DEMO \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB"
frame_side:   .text "\xBA                                                          \xBA"
frame_bottom: .text "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC"
heading:      .text "Welcome to the sales ledger"
line1:        .text "Customers, products and orders are kept in the"
line2:        .text "database DEMO. Choose with a digit or the arrow"
line3:        .text "keys and Enter; Esc ends the demo, and Ctrl-C"
line4:        .text "interrupts a listing or a paged text."
glyphs:       .text "\xB0\xB1\xB2\xDB\x20\x01\x02\x03\x04\x05\x06\x20\xE0\xE1\xE3\xE4\xF1\xF8\xFB"
hint:         .text "Press any key to continue"
cyan:         .text "LIGHT CYAN"
yellow:       .text "YELLOW"
white:        .text "WHITE"
magenta:      .text "LIGHT MAGENTA"
green:        .text "LIGHT GREEN"
.end
