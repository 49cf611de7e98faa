; A small application for the terminal test: a framed title in colour, then
; the names of four keys as the user presses them, then a wait for one more.
.section "MARLIN.APP"
.block "MARLIN"
        CLS 0
        EOS
        CONST top
        INT8 2
        INT8 3
        CONST cyan
        WRITE 0x83
        EOS
        CONST side
        INT8 3
        INT8 3
        CONST cyan
        WRITE 0x83
        EOS
        CONST bottom
        INT8 4
        INT8 3
        CONST cyan
        WRITE 0x83
        EOS
        CONST name
        INT8 0
        CONST prompt
        INT8 6
        INT8 5
        INPUT 0x12
        EOS
        CONST name
        INT8 6
        INT8 20
        SHOW 8
        EOS
        CONST name
        INT8 0
        CONST prompt
        INT8 7
        INT8 5
        INPUT 0x12
        EOS
        CONST name
        INT8 7
        INT8 20
        SHOW 8
        EOS
        CONST name
        INT8 0
        CONST prompt
        INT8 8
        INT8 5
        INPUT 0x12
        EOS
        CONST name
        INT8 8
        INT8 20
        SHOW 8
        EOS
        CONST name
        INT8 0
        CONST prompt
        INT8 9
        INT8 5
        INPUT 0x12
        EOS
        CONST name
        INT8 9
        INT8 20
        SHOW 8
        EOS
        CONST done
        INT8 11
        INT8 5
        CONST cyan
        WRITE 0x83
        EOS
        WAITKEY
        END

top:    .text "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD Keys \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB"
side:   .text "\xBA                    \xBA"
bottom: .text "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC"
name:   .text "K"
prompt: .text "Key: "
done:   .text "Done: any key ends"
cyan:   .text "LIGHT CYAN"
.end
