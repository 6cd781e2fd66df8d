% ─────────────────────────────────────────────────────────────────────────
% color.lp — colour palettes: checks, the built-in palettes and the palette
% of every colour channel.
% ─────────────────────────────────────────────────────────────────────────

% ── Built-in palettes (cp1031 and cp1032 follow the active theme) ────────
colorPalette(cp1000). attribute(colorPalette(cp1000),name,"SPECTRAL"). attribute(colorPalette(cp1000),type,"SEQUENTIAL").
colorPalette(cp1001). attribute(colorPalette(cp1001),name,"VIRIDIS_STD"). attribute(colorPalette(cp1001),type,"SEQUENTIAL").
colorPalette(cp1002). attribute(colorPalette(cp1002),name,"VIRIDIS_PLASMA"). attribute(colorPalette(cp1002),type,"SEQUENTIAL").
colorPalette(cp1003). attribute(colorPalette(cp1003),name,"VAPORWAVE"). attribute(colorPalette(cp1003),type,"QUALITATIVE").
colorPalette(cp1004). attribute(colorPalette(cp1004),name,"HC_DEFAULT"). attribute(colorPalette(cp1004),type,"QUALITATIVE").
colorPalette(cp1005). attribute(colorPalette(cp1005),name,"TABLEAU_20"). attribute(colorPalette(cp1005),type,"QUALITATIVE").
colorPalette(cp1006). attribute(colorPalette(cp1006),name,"HUE_CIRCLE"). attribute(colorPalette(cp1006),type,"QUALITATIVE").
colorPalette(cp1007). attribute(colorPalette(cp1007),name,"CLASSIC_BLUE"). attribute(colorPalette(cp1007),type,"SEQUENTIAL").
colorPalette(cp1008). attribute(colorPalette(cp1008),name,"SUNSET_SUNRISE_DIVERGING"). attribute(colorPalette(cp1008),type,"SEQUENTIAL").
colorPalette(cp1009). attribute(colorPalette(cp1009),name,"MONO_RED"). attribute(colorPalette(cp1009),type,"MONO").
colorPalette(cp1010). attribute(colorPalette(cp1010),name,"MONO_GREEN"). attribute(colorPalette(cp1010),type,"MONO").
colorPalette(cp1011). attribute(colorPalette(cp1011),name,"MONO_BLUE"). attribute(colorPalette(cp1011),type,"MONO").
colorPalette(cp1012). attribute(colorPalette(cp1012),name,"MONO_VIOLET"). attribute(colorPalette(cp1012),type,"MONO").
colorPalette(cp1013). attribute(colorPalette(cp1013),name,"MONO_YELLOW"). attribute(colorPalette(cp1013),type,"MONO").
colorPalette(cp1014). attribute(colorPalette(cp1014),name,"MONO_CYAN"). attribute(colorPalette(cp1014),type,"MONO").
colorPalette(cp1015). attribute(colorPalette(cp1015),name,"CT_CARDIAC3"). attribute(colorPalette(cp1015),type,"MEDICAL").
colorPalette(cp1016). attribute(colorPalette(cp1016),name,"CT_BONE"). attribute(colorPalette(cp1016),type,"MEDICAL").
colorPalette(cp1017). attribute(colorPalette(cp1017),name,"CT_CHEST_CONTRAST_ENHANCED"). attribute(colorPalette(cp1017),type,"MEDICAL").
colorPalette(cp1018). attribute(colorPalette(cp1018),name,"CT_CHEST_VESSELS"). attribute(colorPalette(cp1018),type,"MEDICAL").
colorPalette(cp1019). attribute(colorPalette(cp1019),name,"CT_CORONARY_ARTERIES"). attribute(colorPalette(cp1019),type,"MEDICAL").
colorPalette(cp1020). attribute(colorPalette(cp1020),name,"CT_CORONARY_ARTERIES_2"). attribute(colorPalette(cp1020),type,"MEDICAL").
colorPalette(cp1021). attribute(colorPalette(cp1021),name,"CT_FAT"). attribute(colorPalette(cp1021),type,"MEDICAL").
colorPalette(cp1022). attribute(colorPalette(cp1022),name,"CT_LIVER_VASCULATURE"). attribute(colorPalette(cp1022),type,"MEDICAL").
colorPalette(cp1023). attribute(colorPalette(cp1023),name,"CT_LUNG"). attribute(colorPalette(cp1023),type,"MEDICAL").
colorPalette(cp1024). attribute(colorPalette(cp1024),name,"CT_MIP"). attribute(colorPalette(cp1024),type,"MEDICAL").
colorPalette(cp1025). attribute(colorPalette(cp1025),name,"CT_MUSCLE"). attribute(colorPalette(cp1025),type,"MEDICAL").
colorPalette(cp1026). attribute(colorPalette(cp1026),name,"CT_PULMONARY_ARTERIES"). attribute(colorPalette(cp1026),type,"MEDICAL").
colorPalette(cp1027). attribute(colorPalette(cp1027),name,"CT_SOFT_TISSUE"). attribute(colorPalette(cp1027),type,"MEDICAL").
colorPalette(cp1028). attribute(colorPalette(cp1028),name,"CT_AIR"). attribute(colorPalette(cp1028),type,"MEDICAL").
colorPalette(cp1029). attribute(colorPalette(cp1029),name,"CT_AAA"). attribute(colorPalette(cp1029),type,"MEDICAL").
colorPalette(cp1030). attribute(colorPalette(cp1030),name,"CT_CROPPED_VOLUME_BONE"). attribute(colorPalette(cp1030),type,"MEDICAL").
colorPalette(cp1031). attribute(colorPalette(cp1031),name,"THEME_AUTO_QUALITATIVE"). attribute(colorPalette(cp1031),type,"QUALITATIVE").
colorPalette(cp1032). attribute(colorPalette(cp1032),name,"THEME_AUTO_SEQUENTIAL"). attribute(colorPalette(cp1032),type,"SEQUENTIAL").
colorPalette(cp1033). attribute(colorPalette(cp1033),name,"ECHARTS_DARK"). attribute(colorPalette(cp1033),type,"QUALITATIVE").
colorPalette(cp1034). attribute(colorPalette(cp1034),name,"ECHARTS_VINTAGE"). attribute(colorPalette(cp1034),type,"QUALITATIVE").
colorPalette(cp1035). attribute(colorPalette(cp1035),name,"ECHARTS_MACARONS"). attribute(colorPalette(cp1035),type,"QUALITATIVE").
colorPalette(cp1036). attribute(colorPalette(cp1036),name,"ECHARTS_GREY"). attribute(colorPalette(cp1036),type,"QUALITATIVE").

% ── Checks of colour palettes (object: the palette constant) ─────────────
relaxable_violation("Color Palette is missing a name",CP) :- colorPalette(CP), not attribute(colorPalette(CP),name,_).
relaxable_violation("Color Palette is missing a type",CP) :- colorPalette(CP), not attribute(colorPalette(CP),type,_).
description("Color Palette is missing a name","A color palette should have a name to identify it. This name helps users understand the theme or purpose of the color palette, making it easier to select the appropriate one for their visualization needs.").
description("Color Palette is missing a type","A color palette should have a type to indicate its intended use or characteristics. Common types include 'sequential', 'diverging', and 'qualitative'. Specifying the type helps users choose the right color palette for their data visualization, ensuring that the colors effectively represent the data and enhance the overall visual appeal.").

% Palettes of the same name share their types.
attribute(colorPalette(CP2),type,TYPE) :-
    attribute(colorPalette(CP1),name,N), attribute(colorPalette(CP2),name,N), CP1 != CP2,
    attribute(colorPalette(CP1),type,TYPE).

% ── Palette of every colour channel ──────────────────────────────────────
violation("Color channel is missing a color palette",channel(C,color)) :-
    channel(C,color), not attribute(channel(C,color),colorPaletteId,_).

% The channel uses a palette of the document.
user_color_palette(C) :-
    attribute(channel(C,color),colorPaletteId,colorPalette(CP)), original(colorPalette(CP)).

color_channel_in_unigrid(C) :- attribute(mark(M,unigrid),color,channel(C,color)).

% Otherwise a theme-automatic palette: qualitative → cp1031, sequential → cp1032.
1 { attribute(channel(C,color),colorPaletteId,colorPalette(cp1031)) } 1 :-
    channel(C,color), not user_color_palette(C), not empty(channel(C,color)),
    attribute(channel(C,color),discrete,1).
1 { attribute(channel(C,color),colorPaletteId,colorPalette(cp1032)) } 1 :-
    channel(C,color), not user_color_palette(C), not empty(channel(C,color)),
    attribute(channel(C,color),discrete,0).
1 { attribute(channel(C,color),colorPaletteId,colorPalette(cp1031)) } 1 :-
    channel(C,color), not user_color_palette(C), empty(channel(C,color)),
    not color_channel_in_unigrid(C).
1 { attribute(channel(C,color),colorPaletteId,colorPalette(cp1032)) } 1 :-
    channel(C,color), not user_color_palette(C), empty(channel(C,color)),
    color_channel_in_unigrid(C).
