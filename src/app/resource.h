// Identifiers of the program's resources: dialogs (IDD_), their controls (IDC_), strings (IDS_).
#pragma once

#define IDI_TARVIK 1
#define IDI_FOLDER 2  // the browser's row images, drawn for 16, 24 and 32 pixels
#define IDI_FILE 3

#define IDS_APP_TITLE 100

#define IDD_BAR 200
#define IDC_LABEL2 201
#define IDC_LABEL1 202
#define IDC_PROGRESSBAR1 203
#define IDC_BITBTN1 204
#define IDC_BITBTN2 205

// TAbout and TFmHelp.
#define IDD_ABOUT 300
#define IDC_ABOUT_PANEL 301
#define IDC_ABOUT_NAME 303
#define IDC_ABOUT_VERSION 304
#define IDC_ABOUT_CREDIT 305
#define IDC_ABOUT_SITE 306
#define IDC_LABEL7 307
#define IDD_HELP 310
#define IDC_HELP_TEXT 311
#define IDC_HELP_GROUP 312
#define IDR_HELP_TEXT 320
#define IDS_SITE_ADDRESS 330

#define IDD_INPUT 400
#define IDC_INPUT_PROMPT 401
#define IDC_INPUT_EDIT 402

// The main window TMain: its dialog and controls, its menu and its strings.
#define IDD_MAIN 499
#define IDC_SHELLCOMBOBOX1 500
#define IDC_SHELLLISTVIEW1 501
#define IDC_EDIT1 502
#define IDC_EDIT1_GROUP 503
#define IDC_MAIN_BITBTN1 504
#define IDC_MAIN_BITBTN2 505
#define IDC_MAIN_BITBTN3 506
#define IDC_MAIN_BITBTN4 507
#define IDC_MAIN_BITBTN5 508
#define IDC_MAIN_BITBTN6 509
#define IDC_GROUPBOX1 510
#define IDC_CHECKBOX1 511
#define IDC_MASKEDIT1 512
#define IDC_MASKEDIT1_GROUP 513
#define IDC_CHECKBOX2 514
#define IDC_CHECKBOX2_GROUP 515
#define IDC_MAIN_LABEL2 516
#define IDC_MASKEDIT2 517
#define IDC_STATUSBAR1 518
#define IDC_MAIN_LEVEL_GROUP 519
#define IDC_MAIN_LEVEL 520
#define IDC_MAIN_ENCRYPT 521
#define IDC_MAIN_PASSWORD_REPEAT_LABEL 522
#define IDC_MAIN_PASSWORD_REPEAT 523

#define IDR_MAINMENU1 530
#define IDM_N5 532
#define IDM_N6 533
#define IDM_N8 534
#define IDM_N7 535
#define IDM_N1 536
#define IDM_N2 537

#define IDS_MAIN_MY_COMPUTER 563
#define IDS_MAIN_COLUMN_NAME 564
#define IDS_MAIN_COLUMN_SIZE 565
#define IDS_MAIN_COLUMN_TYPE 566
#define IDS_MAIN_COLUMN_MODIFIED 567
#define IDS_MAIN_KILOBYTES 568
#define IDS_MAIN_PACKING 569
#define IDS_MAIN_UNPACKING 570
#define IDS_MAIN_NO_BROWSER 571
#define IDS_MAIN_FOLDER_TYPE 572
#define IDS_MAIN_NOT_A_NAME 574
#define IDS_MAIN_LOCAL_DISK 575
#define IDS_MAIN_REMOVABLE_DISK 576
#define IDS_MAIN_NETWORK_DISK 577
#define IDS_MAIN_CD_DRIVE 578
#define IDS_MAIN_LEVEL_FAST 580
#define IDS_MAIN_LEVEL_NORMAL 581
#define IDS_MAIN_LEVEL_MAXIMAL 582

// The archive browser TViewArhiv: its dialog, controls and captions.
#define IDD_VIEW 590
#define IDC_VIEW_PANEL 609
#define IDC_VIEW_LABEL1 600
#define IDC_VIEW_EDIT1 601
#define IDC_VIEW_LABEL2 602
#define IDC_VIEW_EDIT3 603
#define IDC_VIEW_BITBTN1 604
#define IDC_VIEW_LISTVIEW1 605
#define IDC_VIEW_BITBTN3 606
#define IDC_VIEW_BITBTN2 607
#define IDC_VIEW_STATUSBAR1 608
#define IDS_VIEW_COLUMN_NAME 625
#define IDS_VIEW_COLUMN_TYPE 626
#define IDS_VIEW_COLUMN_CREATED 627
#define IDS_VIEW_COLUMN_FULL 628
#define IDS_VIEW_COLUMN_PACKED 629
// The question before replacing a file (TReplace) and the main window's choice of what an
// extraction does with files already there.
#define IDD_REPLACE 640
#define IDC_REPLACE_ICON 641
#define IDC_REPLACE_HEADLINE 642
#define IDC_REPLACE_PATH 643
#define IDC_REPLACE_EXISTING 644
#define IDC_REPLACE_ENTRY 645
#define IDC_REPLACE_YES 646
#define IDC_REPLACE_YES_ALL 647
#define IDC_REPLACE_NO 648
#define IDC_REPLACE_NO_ALL 649
#define IDC_REPLACE_RENAME 650
#define IDC_MAIN_REPLACE_GROUP 651
#define IDC_MAIN_REPLACE 652
#define IDS_MAIN_REPLACE_ASK 653
#define IDS_MAIN_REPLACE_ALL 654
#define IDS_MAIN_REPLACE_NONE 655
// "Шифровать также имена файлов", under "Шифровать данные (AES-256)".
#define IDC_MAIN_ENCRYPT_NAMES 656
// "Распаковать в папку" (TUnpackTo) and the main menu's "Архив".
#define IDD_UNPACK_TO 660
#define IDC_UNPACK_TO_LABEL 661
#define IDC_UNPACK_TO_FOLDER 662
#define IDC_UNPACK_TO_BROWSE 663
#define IDS_UNPACK_TO_BROWSE_TITLE 664
#define IDM_TEST 665
#define IDM_UNPACK_TO 666
// The question about a file packing cannot read (TUnreadable).
#define IDD_UNREADABLE 670
#define IDC_UNREADABLE_ICON 671
#define IDC_UNREADABLE_PATH 672
#define IDC_UNREADABLE_REASON 673
#define IDC_UNREADABLE_SKIP 674
#define IDC_UNREADABLE_SKIP_ALL 675
#define IDC_UNREADABLE_RETRY 676
// The password group's title in each mode: a plain password or one for encryption.
#define IDS_MAIN_PASSWORD_GROUP 680
#define IDS_MAIN_PASSWORD_GROUP_ENCRYPTED 681
// "Данные для восстановления": how much recovery data a pack writes beside the archive.
#define IDC_MAIN_RECOVERY_GROUP 685
#define IDC_MAIN_RECOVERY 686
#define IDS_MAIN_RECOVERY_NONE 687
#define IDS_MAIN_RECOVERY_5 688
#define IDS_MAIN_RECOVERY_10 689
#define IDS_MAIN_RECOVERY_20 690
// "Формат": the kind of archive a pack makes, and the name group's title for each.
#define IDC_MAIN_FORMAT_GROUP 691
#define IDC_MAIN_FORMAT 692
#define IDS_MAIN_FORMAT_KZV 693
#define IDS_MAIN_FORMAT_ZIP 694
#define IDS_MAIN_NAME_GROUP 695
#define IDS_MAIN_NAME_GROUP_ZIP 696
